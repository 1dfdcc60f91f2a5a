# main.dol jump tables in the compiler's absolute-table shape, and a position-reading helper.
    .text
    .globl main
    .type main, @function
main:
    mflr 0
    stwu 1, -16(1)
    stw 0, 20(1)
    li 3, 2
    bl switch_bounded
    li 3, 1
    bl switch_displaced
    li 3, 0
    bl switch_open
    bl read_pc
    lwz 0, 20(1)
    addi 1, 1, 16
    mtlr 0
    blr
    .size main, .-main

# cmplwi, bgt, lis/addi, slwi, lwzx, mtctr, bctr
    .globl switch_bounded
    .type switch_bounded, @function
switch_bounded:
    mr 0, 3
    cmplwi 0, 5
    bgt .Lb_default
    lis 3, table_bounded@ha
    addi 3, 3, table_bounded@l
    slwi 0, 0, 2
    lwzx 0, 3, 0
    mtctr 0
    bctr
.Lb0: li 3, 10
    blr
.Lb1: li 3, 11
    blr
.Lb2: li 3, 12
    blr
.Lb3: li 3, 13
    blr
.Lb4: li 3, 14
    blr
.Lb5: li 3, 15
    blr
.Lb_default:
    li 3, -1
    blr
    .size switch_bounded, .-switch_bounded

# The low half as the load's displacement: lis, slwi, add, lwz lo(r5)
    .globl switch_displaced
    .type switch_displaced, @function
switch_displaced:
    cmplwi 3, 2
    bgt .Ld_default
    lis 5, table_displaced@ha
    slwi 6, 3, 2
    add 5, 5, 6
    lwz 0, table_displaced@l(5)
    mtctr 0
    bctr
.Ld0: li 3, 20
    blr
.Ld1: li 3, 21
    blr
.Ld2: li 3, 22
    blr
.Ld_default:
    li 3, -2
    blr
    .size switch_displaced, .-switch_displaced

# No bound: the table ends at the first word that is no target of the function.
    .globl switch_open
    .type switch_open, @function
switch_open:
    lis 4, table_open@h
    ori 4, 4, table_open@l
    slwi 3, 3, 2
    lwzx 3, 4, 3
    mtctr 3
    bctr
.Lo0: li 3, 30
    blr
.Lo1: li 3, 31
    blr
.Lo2: li 3, 32
    blr
    .size switch_open, .-switch_open

# bcl 20,31 to the next word reads the program counter: no function starts there.
    .globl read_pc
    .type read_pc, @function
read_pc:
    mflr 0
    bcl 20, 31, 1f
1:  mflr 3
    mtlr 0
    blr
    .size read_pc, .-read_pc

    .section .rodata
    .balign 4
    .globl table_bounded, table_displaced, table_open
table_bounded:
    .long .Lb0, .Lb1, .Lb2, .Lb3, .Lb4, .Lb5
table_displaced:
    .long .Ld0, .Ld1, .Ld2
table_open:
    .long .Lo0, .Lo1, .Lo2
    .long 0

    .section .note.GNU-stack, "", @progbits

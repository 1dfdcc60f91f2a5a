# walk(steps, n, acc): acc = steps[i](acc), then acc = seeCr0(acc), for each of the n steps; a
# step's result of 0 leaves the loop, returning 0x1000000 plus cr0 and cr1 as they are there.
# cr0 is a signed compare of n with 3 before the loop and an unsigned one of the end with the
# next slot at the end of each round (greater while the loop goes on, where the callees leave
# it less or equal mostly).
    .text
    .globl walk
walk:
    stwu r1, -32(r1)
    mflr r0
    stw r0, 36(r1)
    stw r28, 16(r1)
    stw r29, 20(r1)
    stw r30, 24(r1)
    stw r31, 28(r1)
    mr r31, r3
    slwi r30, r4, 2
    add r30, r30, r3
    mr r29, r5
    li r3, 0
    bl pick
    mr r28, r3
    cmpwi r4, 3
.Lround:
    lwz r0, 0(r31)
    mtctr r0
    mr r3, r29
    bctrl
    cmpwi cr1, r3, 0
    beq cr1, .Lleft
    mtctr r28
    bctrl
    mr r29, r3
    addi r31, r31, 4
    cmplw r30, r31
    bne .Lround
    mr r3, r29
    b .Ldone
.Lleft:
    mfcr r3
    srwi r3, r3, 24
    oris r3, r3, 0x100
.Ldone:
    lwz r28, 16(r1)
    lwz r29, 20(r1)
    lwz r30, 24(r1)
    lwz r31, 28(r1)
    lwz r0, 36(r1)
    mtlr r0
    addi r1, r1, 32
    blr

# seeCr0(acc): acc * 17 plus cr0 as its caller left it, plus 1.
seeCr0:
    mfcr r4
    srwi r4, r4, 28
    mulli r3, r3, 17
    add r3, r3, r4
    addi r3, r3, 1
    blr

# setsCr0(acc): acc + 5, leaving cr0 a compare of that with 100.
setsCr0:
    addi r3, r3, 5
    cmpwi r3, 100
    blr

# zero(acc): 0, leaving cr0 a compare of acc with itself (equal, where the loop's is greater).
zero:
    cmpw r3, r3
    li r3, 0
    blr

# plain(acc): acc + 3, leaving cr0 as it was.
plain:
    addi r3, r3, 3
    blr

# pick(k): the address of step k (seeCr0, setsCr0, zero, plain), formed so that no word of the
# program holds it: the calls through it go by the dispatch, not translated into the loop. Its
# compares set cr1, so that where the loop's calls are compared with it, cr0 stays untouched.
    .globl pick
pick:
    cmpwi cr1, r3, 1
    beq cr1, 1f
    cmpwi cr1, r3, 2
    beq cr1, 2f
    cmpwi cr1, r3, 3
    beq cr1, 3f
    lis r3, (seeCr0 + 8)@ha
    addi r3, r3, (seeCr0 + 8)@l
    b 9f
1:  lis r3, (setsCr0 + 8)@ha
    addi r3, r3, (setsCr0 + 8)@l
    b 9f
2:  lis r3, (zero + 8)@ha
    addi r3, r3, (zero + 8)@l
    b 9f
3:  lis r3, (plain + 8)@ha
    addi r3, r3, (plain + 8)@l
9:  subi r3, r3, 8
    blr
    .section .note.GNU-stack, "", @progbits

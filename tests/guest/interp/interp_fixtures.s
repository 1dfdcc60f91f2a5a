# Guest functions for the interpreter's tests. Each is a function symbol with its size, so
# the tests build their function table from the ELF symbol table.
        .macro func name
        .globl \name
        .type \name, @function
\name:
        .endm
        .macro endfunc name
        .size \name, . - \name
        .endm

        .text
func _start
        blr
endfunc _start

# r3 = 1; two patchable words.
func ret_one
        li      r3, 1
        li      r4, 1
        blr
endfunc ret_one

# r4 += 1 for each of r3 iterations, closed by a backward bdnz; the first word is a hook site.
func count_loop
        mtctr   r3
        li      r4, 0
1:      nop
        addi    r4, r4, 1
        bdnz    1b
        blr
endfunc count_loop

# A forward branch only.
func forward
        li      r3, 0
        b       1f
        li      r3, 5
1:      addi    r3, r3, 1
        blr
endfunc forward

# bl to the next word: lr reads the program counter, nothing is called.
func bl_next
        bl      1f
1:      mflr    r3
        blr
endfunc bl_next

# bcl 20,31,$+4: the same.
func bcl_next
        bcl     20, 31, 1f
1:      mflr    r3
        blr
endfunc bcl_next

# A conditional bcl that is not taken (cr0 eq is clear): lr still gets the next word.
func bcl_not_taken
        crclr   eq
        bcl     12, 2, ret_one
        mflr    r3
        blr
endfunc bcl_not_taken

# A conditional bcl that is taken calls its target.
func bcl_taken
        crset   eq
        bcl     12, 2, ret_one
        mflr    r5
        blr
endfunc bcl_taken

# blr returns whatever lr holds.
func blr_any
        li      r3, 3
        blr
        li      r3, 4
        blr
endfunc blr_any

# A branch without link to another function: it is called, and its return is this one's.
func tail_call
        li      r3, 9
        b       ret_one
        li      r3, 99
        blr
endfunc tail_call

# Runs off its end into ret_two, which follows it.
func fall_through
        li      r4, 8
endfunc fall_through
func ret_two
        li      r3, 2
        blr
endfunc ret_two

# A jump table through bcctr whose targets lie inside the function; r3 selects the case.
func jump_table
        lis     r5, 2f@ha
        addi    r5, r5, 2f@l
        slwi    r6, r3, 2
        lwzx    r6, r5, r6
        mtctr   r6
        bctr
3:      li      r3, 100
        blr
4:      li      r3, 200
        blr
5:      li      r3, 300
        blr
endfunc jump_table
        .section .rodata
2:      .long   3b, 4b, 5b
        .text

# Calls through a function pointer in r3 with bctrl.
func call_ctr
        mflr    r0
        stwu    r1, -16(r1)
        stw     r0, 20(r1)
        mtctr   r3
        bctrl
        lwz     r0, 20(r1)
        addi    r1, r1, 16
        mtlr    r0
        addi    r3, r3, 1
        blr
endfunc call_ctr

# add with OE set: refused.
func add_oe
        addo    r3, r4, r5
        blr
endfunc add_oe

# stwcx. always succeeds: cr0 = EQ with SO.
func store_cond
        lwarx   r6, 0, r3
        stwcx.  r4, 0, r3
        blr
endfunc store_cond

# lwzu r3, 4(r3) keeps the loaded word; stwu r1, -16(r1) stores the old r1, then lowers it.
func update_forms
        .long   0x84630004      # lwzu r3, 4(r3): gas refuses the form, the processor runs it
        stwu    r1, -16(r1)
        blr
endfunc update_forms

# lswi with NB 0 moves 32 bytes: r5 to r12 from r3, then stswi them to r4.
func string_moves
        lswi    r5, r3, 0
        stswi   r5, r4, 0
        blr
endfunc string_moves

# The interpreted integer kernel of the benchmark: r3 iterations of mixed arithmetic.
func int_kernel
        mtctr   r3
        li      r4, 0
        li      r5, 1
        li      r6, 0x55
1:      add     r4, r4, r5
        rlwinm  r7, r4, 3, 0, 28
        xor     r5, r5, r7
        addi    r5, r5, 7
        cmpwi   r5, 0
        subf    r6, r6, r4
        srawi   r8, r6, 2
        or      r6, r8, r5
        bdnz    1b
        mr      r3, r4
        blr
endfunc int_kernel

# Calls the function at r3 through ctr and leaves r4 as it comes back: for unwinding tests.
func call_through
        mflr    r0
        stw     r0, 4(r1)
        stwu    r1, -16(r1)
        mtctr   r3
        bctrl
        addi    r1, r1, 16
        lwz     r0, 4(r1)
        mtlr    r0
        blr
endfunc call_through

# Branches into guest code memory at the address in r3 (through ctr); that code branches
# back to the label that follows.
func to_guest_code
        mtctr   r3
        bctr
        .globl  guest_code_back
guest_code_back:
        addi    r3, r3, 1
        blr
endfunc to_guest_code

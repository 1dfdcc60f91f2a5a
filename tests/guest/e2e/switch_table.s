# classify(n): a switch through a table of absolute case addresses, in the shape compilers
# for the console emit: bounds check, table address, scaled index, load, branch to CTR.
    .text
    .globl classify
classify:
    cmplwi r3, 5
    bgt .Ldefault
    lis r9, .Ltable@ha
    addi r9, r9, .Ltable@l
    slwi r10, r3, 2
    lwzx r10, r9, r10
    mtctr r10
    bctr
.Lcase0:
    li r3, 100
    blr
.Lcase1:
    li r3, 111
    blr
.Lcase2:
    addi r3, r3, 200
    blr
.Lcase3:
    mulli r3, r3, 1000
    blr
.Lcase4:
.Lcase5:
    li r3, 45
    blr
.Ldefault:
    li r3, -1
    blr

    .section .rodata
    .balign 4
.Ltable:
    .long .Lcase0, .Lcase1, .Lcase2, .Lcase3, .Lcase4, .Lcase5
    .section .note.GNU-stack, "", @progbits

# callAndSee(f, x): calls f(x) through ctr with r31 = 100 and SO clear, and returns f's result
# plus r31 after the call, plus 0x10000 when SO was set after it (seen through a compare).
    .text
    .globl callAndSee
callAndSee:
    stwu r1, -16(r1)
    mflr r0
    stw r0, 20(r1)
    stw r31, 12(r1)
    li r0, 0
    mtxer r0
    li r31, 100
    mtctr r3
    mr r3, r4
    bctrl
    add r3, r3, r31
    cmpwi r3, 0
    mfcr r4
    rlwinm r4, r4, 20, 15, 15
    add r3, r3, r4
    lwz r31, 12(r1)
    lwz r0, 20(r1)
    mtlr r0
    addi r1, r1, 16
    blr

# setsSo(x): x + 1, leaving SO set.
    .globl setsSo
setsSo:
    lis r0, 0x8000
    mtxer r0
    addi r3, r3, 1
    blr

# bumpsR31(x): x + 2, adding 5 to r31, which the convention has a callee keep; in a loop, so
# that it is called, not translated into its caller.
    .globl bumpsR31
bumpsR31:
    li r0, 5
    mtctr r0
.Lbump:
    addi r31, r31, 1
    bdnz .Lbump
    addi r3, r3, 2
    blr

# setsSoUnlisted(): setsSo's address, formed so that no word of the program holds it: the call
# through it goes by the dispatch, not by a compare with the functions whose address is taken.
    .globl setsSoUnlisted
setsSoUnlisted:
    lis r3, (setsSo + 8)@ha
    addi r3, r3, (setsSo + 8)@l
    subi r3, r3, 8
    blr
    .section .note.GNU-stack, "", @progbits

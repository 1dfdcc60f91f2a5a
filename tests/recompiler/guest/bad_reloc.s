# A PC-relative data word (R_PPC_REL32), which a REL cannot carry.
    .data
    .globl offset_word
offset_word:
    .long target - .
    .text
target:
    blr
    .section .note.GNU-stack, "", @progbits

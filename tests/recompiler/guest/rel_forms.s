# Every relocation kind a REL carries, into the module's own sections and into main.dol.
    .text
    .globl forms
    .type forms, @function
forms:
    lis 3, far_word@ha          # R_PPC_ADDR16_HA
    addi 3, 3, far_word@l       # R_PPC_ADDR16_LO
    lis 4, far_word@h           # R_PPC_ADDR16_HI
    ori 4, 4, far_word@l
    addi 5, 5, low_word         # R_PPC_ADDR16 (the section lies below 0x8000)
    bl host_value               # R_PPC_REL24 into main.dol
    beq other_code              # R_PPC_REL14 into another section
    lis 7, host_base@ha         # main.dol data
    lwz 7, host_base@l(7)
    b other_code                # R_PPC_REL24 into another section
    .size forms, .-forms

    .section .text.other, "ax"
    .globl other_code
    .type other_code, @function
other_code:
    blr
    .size other_code, .-other_code

    .data
far_word:
    .long forms, other_code + 8, host_value   # R_PPC_ADDR32

    .section .lowdata, "aw"
low_word:
    .long 0

    .section .note.GNU-stack, "", @progbits

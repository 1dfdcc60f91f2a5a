# The REL module, carried by main.dol at a fixed address.
    .section .relblob, "aw"
    .balign 32
    .globl relBlob
relBlob:
    .incbin "rel_module.rel"
    .section .note.GNU-stack, "", @progbits

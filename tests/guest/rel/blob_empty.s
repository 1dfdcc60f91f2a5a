# Stands in for the REL module while main.dol is linked the first time, so that the module
# can be built against main.dol's symbol addresses.
    .section .relblob, "aw"
    .globl relBlob
relBlob:
    .long 0
    .section .note.GNU-stack, "", @progbits

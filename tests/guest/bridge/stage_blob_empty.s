# Stands in for the REL module while the game is linked the first time, so that the module
# can be built against the game's symbol addresses.
    .section .relblob, "aw"
    .globl relBlob, relBlobEnd
relBlob:
    .long 0
relBlobEnd:
    .section .note.GNU-stack, "", @progbits

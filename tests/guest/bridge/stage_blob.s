# The bridge's test game's REL module, carried by the game at a fixed address; the game
# links copies of it.
    .section .relblob, "aw"
    .balign 32
    .globl relBlob, relBlobEnd
relBlob:
    .incbin "stage.rel"
relBlobEnd:
    .section .note.GNU-stack, "", @progbits

# The instructions of the bridge's test game that mods change, PowerPC side: each label
# names the GameCube copy of the x86 instruction with the same label in the PC build.
        .text
        .globl  site_scale
        .type   site_scale, @function
site_scale:
site_scale_mul:
        mulli   r3, r3, 3
site_scale_ret:
        blr
        .size   site_scale, . - site_scale
        .section .note.GNU-stack, "", @progbits

# The instructions of the bridge's test game that mods change, PowerPC side: each label
# names the GameCube copy of the x86 instruction with the same label in the PC build. The
# macros make the sites of the game's REL module too (stage.s).
        .include "site_macros.s"
        .text
        .globl  site_scale
        .type   site_scale, @function
site_scale:
site_scale_mul:
        mulli   r3, r3, 3
site_scale_ret:
        blr
        .size   site_scale, . - site_scale

        .globl  site_hook
        .type   site_hook, @function
site_hook:
        mullw   r3, r3, r4
        blr
        .size   site_hook, . - site_hook

        limit_site site_limit, 5
        check_site site_check
        tick_site site_tick
        .section .note.GNU-stack, "", @progbits

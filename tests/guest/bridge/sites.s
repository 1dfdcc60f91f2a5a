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

        .globl  site_hook
        .type   site_hook, @function
site_hook:
        mullw   r3, r3, r4
        blr
        .size   site_hook, . - site_hook

        .globl  site_limit
        .type   site_limit, @function
site_limit:
site_limit_mov:
        li      r3, 5
        blr
        .size   site_limit, . - site_limit

        .globl  site_check
        .type   site_check, @function
site_check:
        cmpwi   r3, 0
site_check_je:
        beq     1f
        li      r3, 1
        blr
1:      li      r3, 2
        blr
        .size   site_check, . - site_check

        .globl  site_tick
        .type   site_tick, @function
site_tick:
site_tick_load:
        addi    r3, r3, 1
        blr
        .size   site_tick, . - site_tick
        .section .note.GNU-stack, "", @progbits

# The bridge's test game's REL module: the game links it, runs its sites through the table
# its prolog registers, unlinks it and links it again.
        .include "site_macros.s"
        .text
        .globl  _prolog
        .type   _prolog, @function
_prolog:
        mflr    r0
        stwu    r1, -16(r1)
        stw     r0, 20(r1)
        lis     r3, stage_ops@ha
        addi    r3, r3, stage_ops@l
        bl      stage_register
        lwz     r0, 20(r1)
        mtlr    r0
        addi    r1, r1, 16
        blr
        .size   _prolog, . - _prolog

        .globl  _epilog
        .type   _epilog, @function
_epilog:
        blr
        .size   _epilog, . - _epilog

        .globl  _unresolved
        .type   _unresolved, @function
_unresolved:
        blr
        .size   _unresolved, . - _unresolved

        .globl  stage_scale
        .type   stage_scale, @function
stage_scale:
        mulli   r3, r3, 3
        blr
        .size   stage_scale, . - stage_scale

        limit_site stage_limit, 7
        check_site stage_check
        tick_site stage_tick

        .data
        .balign 4
stage_ops:
        .long   stage_limit, stage_check, stage_scale, stage_tick, stage_value
        .globl  stage_value
        .type   stage_value, @object
stage_value:
        .long   11
        .size   stage_value, 4
        .section .note.GNU-stack, "", @progbits

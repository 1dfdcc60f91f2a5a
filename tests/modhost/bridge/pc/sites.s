# The instructions of the bridge's test game that mods change, x86 side (the PC release's
# stand-in); each label has its GameCube copy under the same name in guest/bridge/sites.s
# (the game's own sites) or guest/bridge/stage.s (its REL module's; the PC release has the
# module's code in the executable).
        .text
        .globl  _site_scale
_site_scale:
        movl    4(%esp), %eax
_site_scale_mul:
        imull   $3, %eax, %eax
_site_scale_ret:
        ret
        .p2align 4, 0xCC

        .globl  _site_hook
_site_hook:
        movl    4(%esp), %eax
        imull   8(%esp), %eax
        ret
        .p2align 4, 0xCC

# v * 3 again, for the module: a function a mod replaces.
        .globl  _stage_scale
_stage_scale:
        movl    4(%esp), %eax
        imull   $3, %eax, %eax
        ret
        .p2align 4, 0xCC

# A constant in an immediate: mods change the value.
.macro  limit_site name, value
        .globl  _\name
_\name:
_\name\()_mov:
        movl    $\value, %ecx
        movl    %ecx, %eax
        ret
        .p2align 4, 0xCC
.endm

# 2 when the argument is 0, else 1: mods remove the je.
.macro  check_site name
        .globl  _\name
_\name:
        movl    4(%esp), %eax
        testl   %eax, %eax
_\name\()_je:
        je      1f
        movl    $1, %eax
        ret
1:      movl    $2, %eax
        ret
        .p2align 4, 0xCC
.endm

# v + 1: a mod moves the load behind a call of its own; the call's five bytes push the load
# over what follows it, which the map's pad covers.
.macro  tick_site name
        .globl  _\name
_\name:
_\name\()_load:
        movl    4(%esp), %eax
_\name\()_rest:
        addl    $1, %eax
        ret
        .p2align 4, 0xCC
.endm

        limit_site site_limit, 5
        check_site site_check
        tick_site site_tick
        limit_site stage_limit, 7
        check_site stage_check
        tick_site stage_tick

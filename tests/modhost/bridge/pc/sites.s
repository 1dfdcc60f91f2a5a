# The instructions of the bridge's test game that mods change, x86 side (the PC release's
# stand-in); each label has its GameCube copy under the same name in guest/bridge/sites.s.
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

        .globl  _site_limit
_site_limit:
_site_limit_mov:
        movl    $5, %ecx
        movl    %ecx, %eax
        ret
        .p2align 4, 0xCC

        .globl  _site_check
_site_check:
        movl    4(%esp), %eax
        testl   %eax, %eax
_site_check_je:
        je      1f
        movl    $1, %eax
        ret
1:      movl    $2, %eax
        ret
        .p2align 4, 0xCC

# A mod moves the load behind a call of its own: the call's five bytes push the load over
# what follows it, which the map's pad covers.
        .globl  _site_tick
_site_tick:
_site_tick_load:
        movl    4(%esp), %eax
_site_tick_rest:
        addl    $1, %eax
        ret
        .p2align 4, 0xCC

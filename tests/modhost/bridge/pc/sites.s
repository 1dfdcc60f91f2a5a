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

# The sites that the bridge's test game and its REL module share, PowerPC side.

# A constant in an immediate.
.macro  limit_site name, value
        .globl  \name
        .type   \name, @function
\name:
\name\()_mov:
        li      r3, \value
        blr
        .size   \name, . - \name
.endm

# 2 when the argument is 0, else 1, by a conditional branch.
.macro  check_site name
        .globl  \name
        .type   \name, @function
\name:
        cmpwi   r3, 0
\name\()_je:
        beq     1f
        li      r3, 1
        blr
1:      li      r3, 2
        blr
        .size   \name, . - \name
.endm

# v + 1.
.macro  tick_site name
        .globl  \name
        .type   \name, @function
\name:
\name\()_load:
        addi    r3, r3, 1
        blr
        .size   \name, . - \name
.endm

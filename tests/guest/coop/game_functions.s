# Small stand-ins for the game functions the co-op hooks wrap, each at the game's own
# address. Each one leaves a trace in the record at 0x80300000 so a test sees that it ran
# and with which arguments. The section .coopgame is linked at 0x8001C000.
        .section .note.GNU-stack, "", @progbits
        .set    base, 0x8001C000
        .set    trace, 0x80300000

        .macro func name, addr
        .org    \addr - base
        .globl  \name
        .type   \name, @function
\name:
        .endm
        .macro endfunc name
        .size   \name, . - \name
        .endm
        # trace word at off += 1
        .macro count off
        lis     r11, trace@ha
        lwz     r12, \off(r11)
        addi    r12, r12, 1
        stw     r12, \off(r11)
        .endm
        # a character loader: counts and keeps its id and r3
        .macro loader name, addr, id
func \name, \addr
        count   0x80
        li      r0, \id
        stw     r0, 0x60(r11)
        stw     r3, 0x64(r11)
        blr
endfunc \name
        .endm
        # a character routine: keeps slot 0's character byte as it saw it
        .macro character name, addr
func \name, \addr
        lis     r11, 0x801E7728@ha
        lwz     r12, 0x801E7728@l(r11)
        lbz     r0, 1(r12)
        lis     r11, trace@ha
        stw     r0, 0x10(r11)
        count   0x14
        blr
endfunc \name
        .endm

        .section .coopgame, "ax"
# the stage award: r3 = the slot
func stage_award, 0x8001C810
        count   0x00
        stw     r3, 0x04(r11)
        blr
endfunc stage_award

        character character_a, 0x8001CFE4
        character character_b, 0x8001D29C

func partner_setup, 0x8001D74C
        count   0x20
        stw     r3, 0x24(r11)
        blr
endfunc partner_setup

        character character_c, 0x8001D954
        character character_d, 0x8001DB4C

func level_start, 0x8001DEA8
        count   0x30
        blr
endfunc level_start

func slot_guarded, 0x8003BB7C
        count   0x40
        blr
endfunc slot_guarded

# returns its entity in r3
func entity_guarded, 0x80055734
        count   0x50
        blr
endfunc entity_guarded

        loader  load_1, 0x80086E3C, 1
        loader  load_0, 0x800874C0, 0

# collects a hidden piece: r3, r4 its two bytes, r5 1 when the partner found it
func collect_piece, 0x8008C988
        count   0x7C
        stw     r3, 0x70(r11)
        stw     r4, 0x74(r11)
        stw     r5, 0x78(r11)
        blr
endfunc collect_piece

# places the three hidden pieces: state 4 and pieces 10/11, 20/21, 30/31
func place_pieces, 0x8008E4AC
        count   0x90
        lis     r11, 0x803ADA88@ha
        lwz     r12, 0x803ADA88@l(r11)
        li      r0, 4
        stb     r0, 0(r12)
        li      r0, 10
        stb     r0, 44(r12)
        li      r0, 11
        stb     r0, 45(r12)
        li      r0, 20
        stb     r0, 60(r12)
        li      r0, 21
        stb     r0, 61(r12)
        li      r0, 30
        stb     r0, 76(r12)
        li      r0, 31
        stb     r0, 77(r12)
        blr
endfunc place_pieces

        loader  load_5, 0x800A1F00, 5
        loader  load_4, 0x800A2360, 4
        loader  load_2, 0x800A9930, 2
        loader  load_6, 0x800B5AC0, 6
        loader  load_7, 0x800B5D2C, 7
        loader  load_3, 0x800D92E4, 3

# the player routines: main counts per call, display counts too
func player_main, 0x800E0000
        count   0xA0
        stw     r3, 0xA4(r11)
        blr
endfunc player_main

func player_display, 0x800E0100
        count   0xB0
        stw     r3, 0xB4(r11)
        blr
endfunc player_display

# a REL function body (boss health, rivals, last boss): counts and keeps player 1's character
func rel_body, 0x800E0200
        lis     r11, 0x803AD828@ha
        lwz     r0, 0x803AD828@l(r11)
        count   0xC0
        stw     r0, 0xC4(r11)
        blr
endfunc rel_body

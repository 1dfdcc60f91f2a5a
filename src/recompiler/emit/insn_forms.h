// Pieces shared by the integer, condition-register, opcode-31 and load/store translators:
// register texts, statement templates, the trap line and the memory accesses
// that the displacement and the indexed forms have in common.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "recompiler/emit/emitter.h"

namespace zprrc {

std::string gpr(u32 n);  // "c.r[%u]"
std::string fpr(u32 n);  // "c.f[%u]"

// A statement template names its operands as '$' and one letter ("$D = $A + $B;"); '$' never
// occurs in generated C++, so the substitution cannot hit literal text.
using Operand = std::pair<char, std::string>;
std::string fill(std::string_view tmpl, std::initializer_list<Operand> operands);

// One trap line: each set bit of `to` adds a comparison of aText with bText; pc is the trap address.
void emitTrap(Emitter& e, u32 to, const std::string& aText, const std::string& bText);

// The address text of a displacement form without update: (A + d), or d alone when A is 0.
std::string dispEa(const Emitter& e, u32 word);

// A memory access of one register, shared by the displacement forms and the indexed forms.
// LfdOfWords: lfd from a stack slot (rdf64OfWords).
enum class Access { Lwz, Lbz, Lhz, Lha, Lwbr, Lhbr, Lfs, Lfd, LfdOfWords, Stw, Stb, Sth, Stwbr, Sthbr, Stfs, Stfd, Stfiw };

// The access statement with the address text ea, e.g. "c.r[3] = rd32(ea);".
std::string accessText(Access access, u32 reg, const std::string& ea);
// The update form: the address computed once into `ea`, register `base` written before a load
// and after a store.
std::string updateText(Access access, u32 reg, u32 base, const std::string& offset);

// Translators of this family that the dispatcher calls.
void emitIntegerImm(Emitter& e, u32 word);  // opcodes 7, 8, 10 to 15, 24 to 29
void emitRotate(Emitter& e, u32 word);      // opcodes 20, 21, 23
void emitTwi(Emitter& e, u32 word);         // opcode 3
void emitOp19(Emitter& e, u32 word);        // condition-register forms, mcrf, isync; branches passed on

}  // namespace zprrc

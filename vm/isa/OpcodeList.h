// The instruction set as one list: every opcode in opcode order, with what the
// machine, the assemblers and the verifiers need to know of it. The Opcode enum,
// the descriptor table (InstructionSet.h), the operand-access facts
// (OperandAccess.h) and the machine's plain handlers are all expanded from it, so
// an opcode is added, moved or changed in this one place.
//
// O(Name, mnemonic, operands, flags, left type, right type, writes left)
//   operands    0..2
//   flags       0, CT (transfers control), RL (reads the left operand as well)
//   types       I i64, F f32, F2 f32x2, F3 f32x3, V the operand's own size, N no operand
//   writes left 1 when performing the instruction stores into its left operand
// L = left operand, R = right operand; jumps are relative to their own index.
#pragma once

#define KELV_OPCODES(O) \
    /* ---- integer and control (0..38) ---- */                                                 \
    O(Nop, "nop", 0, 0, N, N, 0)               /* nothing */                                    \
    O(Mov, "mov", 2, 0, I, I, 1)               /* L = R */                                      \
    O(Inp, "inp", 1, 0, I, N, 1)               /* L = next integer input */                     \
    O(Inc, "inc", 1, RL, I, N, 1)              /* L = L + 1 */                                  \
    O(Dec, "dec", 1, RL, I, N, 1)              /* L = L - 1 */                                  \
    O(Eql, "eql", 2, RL, I, I, 1)              /* L = L == R */                                 \
    O(Neq, "neq", 2, RL, I, I, 1)              /* L = L != R */                                 \
    O(Clt, "clt", 2, RL, I, I, 1)              /* L = L < R */                                  \
    O(Cle, "cle", 2, RL, I, I, 1)              /* L = L <= R */                                 \
    O(Cgt, "cgt", 2, RL, I, I, 1)              /* L = L > R */                                  \
    O(Cge, "cge", 2, RL, I, I, 1)              /* L = L >= R */                                 \
    O(Add, "add", 2, RL, I, I, 1)              /* L = L + R (wrapping) */                       \
    O(Sub, "sub", 2, RL, I, I, 1)              /* L = L - R (wrapping) */                       \
    O(Mul, "mul", 2, RL, I, I, 1)              /* L = L * R (wrapping) */                       \
    O(Div, "div", 2, RL, I, I, 1)              /* L = L / R, truncated */                       \
    O(Mod, "mod", 2, RL, I, I, 1)              /* L = L % R, sign of L */                       \
    O(Abs, "abs", 2, 0, I, I, 1)               /* L = |R| */                                    \
    O(Neg, "neg", 2, 0, I, I, 1)               /* L = -R */                                     \
    O(Min, "min", 2, RL, I, I, 1)              /* L = min(L, R) */                              \
    O(Max, "max", 2, RL, I, I, 1)              /* L = max(L, R) */                              \
    O(Land, "land", 2, RL, I, I, 1)            /* L = L && R */                                 \
    O(Lor, "lor", 2, RL, I, I, 1)              /* L = L || R */                                 \
    O(Lnot, "lnot", 2, 0, I, I, 1)             /* L = !R */                                     \
    O(Jmp, "jmp", 1, CT, I, N, 0)              /* jump by L */                                  \
    O(Je, "je", 2, CT, I, I, 0)                /* jump by L when R == 0 */                      \
    O(Jne, "jne", 2, CT, I, I, 0)              /* jump by L when R != 0 */                      \
    O(Jl, "jl", 2, CT, I, I, 0)                /* jump by L when R < 0 */                       \
    O(Jle, "jle", 2, CT, I, I, 0)              /* jump by L when R <= 0 */                      \
    O(Jg, "jg", 2, CT, I, I, 0)                /* jump by L when R > 0 */                       \
    O(Jge, "jge", 2, CT, I, I, 0)              /* jump by L when R >= 0 */                      \
    O(Push, "push", 1, 0, I, N, 0)             /* reserve L stack bytes */                      \
    O(Pop, "pop", 1, 0, I, N, 0)               /* release L stack bytes */                      \
    O(Vpush, "vpush", 1, 0, V, N, 0)           /* push L with its own size */                   \
    O(Vpop, "vpop", 1, 0, V, N, 1)             /* pop into L with its own size */               \
    O(Rpush, "rpush", 2, 0, I, I, 0)           /* reserve L bytes, store registers of mask R */ \
    O(Rpop, "rpop", 2, 0, I, I, 0)             /* load registers of mask R, release L bytes */  \
    O(Call, "call", 1, CT, I, N, 0)            /* push return index, go to absolute L */        \
    O(Ret, "ret", 1, CT, I, N, 0)              /* pop return index, release L argument bytes */ \
    O(Callext, "callext", 1, 0, I, N, 0)       /* call external function with id L */           \
    /* ---- f32 (39..58) ---- */                                                                \
    O(Vmov, "vmov", 2, 0, F, F, 1)             /* L = R */                                      \
    O(Vinp, "vinp", 1, 0, F, N, 1)             /* L = next float input */                       \
    O(Vabs, "vabs", 2, 0, F, F, 1)             /* L = |R| */                                    \
    O(Vneg, "vneg", 2, 0, F, F, 1)             /* L = -R */                                     \
    O(Vadd, "vadd", 2, RL, F, F, 1)            /* L = L + R */                                  \
    O(Vsub, "vsub", 2, RL, F, F, 1)            /* L = L - R */                                  \
    O(Vmul, "vmul", 2, RL, F, F, 1)            /* L = L * R */                                  \
    O(Vdiv, "vdiv", 2, RL, F, F, 1)            /* L = L / R */                                  \
    O(Vmin, "vmin", 2, RL, F, F, 1)            /* L = min(L, R) */                              \
    O(Vmax, "vmax", 2, RL, F, F, 1)            /* L = max(L, R) */                              \
    O(Vcomp, "vcomp", 2, 0, F, F, 1)           /* L = 1 - R */                                  \
    O(Vrecp, "vrecp", 2, 0, F, F, 1)           /* L = 1 / R */                                  \
    O(Vfrct, "vfrct", 2, 0, F, F, 1)           /* L = R - floor(R) */                           \
    O(Vexp, "vexp", 2, 0, F, F, 1)             /* L = exp(R) */                                 \
    O(Vpow, "vpow", 2, RL, F, F, 1)            /* L = pow(L, R) */                              \
    O(Vsin, "vsin", 2, 0, F, F, 1)             /* L = sin(R) */                                 \
    O(Vcos, "vcos", 2, 0, F, F, 1)             /* L = cos(R) */                                 \
    O(Vfcos, "vfcos", 2, 0, F, F, 1)           /* L = fast cosine of R */                       \
    O(Vstep, "vstep", 2, RL, F, F, 1)          /* L = L < R ? 0 : 1 */                          \
    O(Vsstp, "vsstp", 2, RL, F, F, 1)          /* L = smoothstep of L / R */                    \
    /* ---- f32x2 (59..77) ---- */                                                              \
    O(V2mov, "v2mov", 2, 0, F2, F2, 1)         /* L = R */                                      \
    O(V2bcss, "v2bcss", 2, 0, F2, F, 1)        /* L.xy = R */                                   \
    O(V2inp, "v2inp", 1, 0, F2, N, 1)          /* L = next vec2 input */                        \
    O(V2ld0, "v2ld0", 2, 0, F2, F, 1)          /* L.x = R */                                    \
    O(V2ld1, "v2ld1", 2, 0, F2, F, 1)          /* L.y = R */                                    \
    O(V2st0, "v2st0", 2, 0, F, F2, 1)          /* L = R.x */                                    \
    O(V2st1, "v2st1", 2, 0, F, F2, 1)          /* L = R.y */                                    \
    O(V2abs, "v2abs", 2, 0, F2, F2, 1)         /* L = |R| per lane */                           \
    O(V2neg, "v2neg", 2, 0, F2, F2, 1)         /* L = -R per lane */                            \
    O(V2add, "v2add", 2, RL, F2, F2, 1)        /* L = L + R */                                  \
    O(V2sub, "v2sub", 2, RL, F2, F2, 1)        /* L = L - R */                                  \
    O(V2mul, "v2mul", 2, RL, F2, F2, 1)        /* L = L * R per lane */                         \
    O(V2div, "v2div", 2, RL, F2, F2, 1)        /* L = L / R per lane */                         \
    O(V2smul, "v2smul", 2, RL, F2, F, 1)       /* L = L * scalar R */                           \
    O(V2comp, "v2comp", 2, 0, F2, F2, 1)       /* L = 1 - R per lane */                         \
    O(V2recp, "v2recp", 2, 0, F2, F2, 1)       /* L = 1 / R per lane */                         \
    O(V2frct, "v2frct", 2, 0, F2, F2, 1)       /* L = fraction of R per lane */                 \
    O(V2norm, "v2norm", 2, 0, F2, F2, 1)       /* L = R / |R| */                                \
    O(V2len, "v2len", 2, 0, F, F2, 1)          /* L = |R| */                                    \
    /* ---- f32x3 (78..98) ---- */                                                              \
    O(V3mov, "v3mov", 2, 0, F3, F3, 1)         /* L = R */                                      \
    O(V3bcss, "v3bcss", 2, 0, F3, F, 1)        /* L.xyz = R */                                  \
    O(V3inp, "v3inp", 1, 0, F3, N, 1)          /* L = next vec3 input */                        \
    O(V3ld0, "v3ld0", 2, 0, F3, F, 1)          /* L.x = R */                                    \
    O(V3ld1, "v3ld1", 2, 0, F3, F, 1)          /* L.y = R */                                    \
    O(V3ld2, "v3ld2", 2, 0, F3, F, 1)          /* L.z = R */                                    \
    O(V3st0, "v3st0", 2, 0, F, F3, 1)          /* L = R.x */                                    \
    O(V3st1, "v3st1", 2, 0, F, F3, 1)          /* L = R.y */                                    \
    O(V3st2, "v3st2", 2, 0, F, F3, 1)          /* L = R.z */                                    \
    O(V3abs, "v3abs", 2, 0, F3, F3, 1)         /* L = |R| per lane */                           \
    O(V3neg, "v3neg", 2, 0, F3, F3, 1)         /* L = -R per lane */                            \
    O(V3add, "v3add", 2, RL, F3, F3, 1)        /* L = L + R */                                  \
    O(V3sub, "v3sub", 2, RL, F3, F3, 1)        /* L = L - R */                                  \
    O(V3mul, "v3mul", 2, RL, F3, F3, 1)        /* L = L * R per lane */                         \
    O(V3div, "v3div", 2, RL, F3, F3, 1)        /* L = L / R per lane */                         \
    O(V3smul, "v3smul", 2, RL, F3, F, 1)       /* L = L * scalar R */                           \
    O(V3comp, "v3comp", 2, 0, F3, F3, 1)       /* L = 1 - R per lane */                         \
    O(V3recp, "v3recp", 2, 0, F3, F3, 1)       /* L = 1 / R per lane */                         \
    O(V3frct, "v3frct", 2, 0, F3, F3, 1)       /* L = fraction of R per lane */                 \
    O(V3norm, "v3norm", 2, 0, F3, F3, 1)       /* L = R / |R| */                                \
    O(V3len, "v3len", 2, 0, F, F3, 1)          /* L = |R| */

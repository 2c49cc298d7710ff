// The value-level semantics of the machine's instructions, shared by every loop:
// loads and stores of operand values (byte copies, so unaligned data addresses are
// fine), wrapping integer helpers and the single-precision float formulas, carried
// out in the order written (the project builds without fast-math or contraction).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "vm/isa/InstructionSet.h"

namespace semantics {

inline int64_t loadInt(const uint8_t* address) {
    int64_t value;
    std::memcpy(&value, address, sizeof value);
    return value;
}
inline void storeInt(uint8_t* address, int64_t value) { std::memcpy(address, &value, sizeof value); }
inline float loadFloat(const uint8_t* address) {
    float value;
    std::memcpy(&value, address, sizeof value);
    return value;
}
inline void storeFloat(uint8_t* address, float value) { std::memcpy(address, &value, sizeof value); }

// N consecutive float lanes, loaded whole before anything is written, so that
// overlapping operands (v2add fx1 fx0) read their old values. Lane by lane: every
// float instruction then reads and writes lanes with 4-byte accesses, which the
// processor forwards from one instruction to the next (a wide load of lanes that
// were just stored one by one, or the reverse, stalls until the stores retire).
template <int N>
struct Lanes {
    float v[N];
};
template <int N>
inline Lanes<N> loadLanes(const uint8_t* address) {
    Lanes<N> lanes;
    for (int i = 0; i < N; ++i) lanes.v[i] = loadFloat(address + 4 * i);
    return lanes;
}
template <int N>
inline void storeLanes(uint8_t* address, const Lanes<N>& lanes) {
    for (int i = 0; i < N; ++i) storeFloat(address + 4 * i, lanes.v[i]);
}

// L = op(L, R) per lane.
template <int N, typename Op>
inline void lanesBinary(uint8_t* left, const uint8_t* right, Op op) {
    Lanes<N> l = loadLanes<N>(left);
    const Lanes<N> r = loadLanes<N>(right);
    for (int i = 0; i < N; ++i) l.v[i] = op(l.v[i], r.v[i]);
    storeLanes<N>(left, l);
}
// L = op(R) per lane.
template <int N, typename Op>
inline void lanesUnary(uint8_t* left, const uint8_t* right, Op op) {
    Lanes<N> r = loadLanes<N>(right);
    for (int i = 0; i < N; ++i) r.v[i] = op(r.v[i]);
    storeLanes<N>(left, r);
}

// L = op(L, R) on integers.
template <typename Op>
inline void intBinary(uint8_t* left, const uint8_t* right, Op op) {
    storeInt(left, op(loadInt(left), loadInt(right)));
}

// The integer operations of two operands, L op R by opcode (comparisons and logic
// give 1 or 0): shared by the opcode handlers and the fused sequences that contain
// them. Div and mod need a divisor other than 0 (dividesBy).
template <Opcode Operation>
inline int64_t integerOperation(int64_t l, int64_t r) {
    if constexpr (Operation == Opcode::Add) return int64_t(uint64_t(l) + uint64_t(r));
    else if constexpr (Operation == Opcode::Sub) return int64_t(uint64_t(l) - uint64_t(r));
    else if constexpr (Operation == Opcode::Mul) return int64_t(uint64_t(l) * uint64_t(r));
    else if constexpr (Operation == Opcode::Eql) return int64_t(l == r);
    else if constexpr (Operation == Opcode::Neq) return int64_t(l != r);
    else if constexpr (Operation == Opcode::Clt) return int64_t(l < r);
    else if constexpr (Operation == Opcode::Cle) return int64_t(l <= r);
    else if constexpr (Operation == Opcode::Cgt) return int64_t(l > r);
    else if constexpr (Operation == Opcode::Cge) return int64_t(l >= r);
    // r != 0 (the instruction refuses a zero divisor first); the most negative value
    // divided by -1 stays itself (the wrapped quotient).
    else if constexpr (Operation == Opcode::Div) return r == -1 ? int64_t(uint64_t(0) - uint64_t(l)) : l / r;
    else if constexpr (Operation == Opcode::Mod) return r == -1 ? 0 : l % r;
    else if constexpr (Operation == Opcode::Min) return l < r ? l : r;
    else if constexpr (Operation == Opcode::Max) return l > r ? l : r;
    else if constexpr (Operation == Opcode::Land) return int64_t(l != 0 && r != 0);
    else if constexpr (Operation == Opcode::Lor) return int64_t(l != 0 || r != 0);
    else static_assert(Operation == Opcode::Add, "not an integer operation of two operands");
}
template <Opcode Operation>
inline constexpr bool dividesBy = Operation == Opcode::Div || Operation == Opcode::Mod;

// The same with a right operand that is a constant, for div and mod one that is
// neither 0 nor -1 (which decode checks), so the quotient needs no test.
template <Opcode Operation>
inline int64_t integerOperationByConstant(int64_t l, int64_t r) {
    if constexpr (Operation == Opcode::Div) return l / r;
    else if constexpr (Operation == Opcode::Mod) return l % r;
    else return integerOperation<Operation>(l, r);
}
// Whether a constant right operand can take that way.
inline bool isQuietDivisor(int64_t r) { return r != 0 && r != -1; }

inline int64_t intAbs(int64_t value) { return value < 0 ? int64_t(uint64_t(0) - uint64_t(value)) : value; }

// ---- Float arithmetic ----------------------------------------------------------------
// Each float operation is defined here once and performed through these functions by
// every path: the plain handlers, the fused sequences, the loop kernels and the
// generic loop that the debugger and single steps run.
//
// Which NaN: a result that is NaN because an operand is NaN is the left operand's NaN
// when L is one, else the right operand's, quieted; lane by lane. Left alone, the
// hardware's choice between two NaN operands and the compiler's freedom to swap the
// operands of + and * would decide, differently per path and compiler. A NaN made
// from operands that are not NaN (0 / 0, inf - inf) is the processor's own.

inline float quieted(float nan) { return std::bit_cast<float>(std::bit_cast<uint32_t>(nan) | 0x00400000u); }
// The rule applied to a result computed any way.
inline float withOperandNaN(float result, float l, float r) {
    if (result == result) [[likely]] return result;
    if (l != l) return quieted(l);
    if (r != r) return quieted(r);
    return result;
}
inline float withOperandNaN(float result, float r) {
    if (result == result) [[likely]] return result;
    return r != r ? quieted(r) : result;
}

enum class Arithmetic { Add, Sub, Mul, Div };

// L op R as the processor computes it; lanesArithmetic and the float functions below
// apply the rule to it.
template <Arithmetic Operation>
inline float arithmetic(float l, float r) {
    if constexpr (Operation == Arithmetic::Add) return l + r;
    else if constexpr (Operation == Arithmetic::Sub) return l - r;
    else if constexpr (Operation == Arithmetic::Mul) return l * r;
    else return l / r;
}

// Any lane NaN: the sum of the lanes is NaN (also when infinities of both signs meet,
// which only sends the caller to its exact path needlessly). The vector operations
// compute their lanes as the processor does, in straight-line code, and apply the
// rule lane by lane only when a result lane is NaN.
template <int N>
inline bool anyNaN(const Lanes<N>& lanes) {
    float sum = lanes.v[0];
    for (int i = 1; i < N; ++i) sum = sum + lanes.v[i];
    return sum != sum;
}

// L op R per lane.
template <Arithmetic Operation, int N>
inline Lanes<N> lanesArithmetic(const Lanes<N>& l, const Lanes<N>& r) {
    Lanes<N> result;
    for (int i = 0; i < N; ++i) result.v[i] = arithmetic<Operation>(l.v[i], r.v[i]);
    if (anyNaN(result)) [[unlikely]] {
        for (int i = 0; i < N; ++i) result.v[i] = withOperandNaN(result.v[i], l.v[i], r.v[i]);
    }
    return result;
}

inline float floatAdd(float l, float r) { return withOperandNaN(l + r, l, r); }
inline float floatSub(float l, float r) { return withOperandNaN(l - r, l, r); }
inline float floatMul(float l, float r) { return withOperandNaN(l * r, l, r); }
inline float floatDiv(float l, float r) { return withOperandNaN(l / r, l, r); }
inline float floatPow(float l, float r) { return withOperandNaN(std::pow(l, r), l, r); }
// -R when R < 0, else R: -0 and NaN keep their sign (and their bits).
inline float floatAbs(float r) { return r < 0.0f ? -r : r; }
// R with its sign bit inverted (also for NaN).
inline float floatNeg(float r) { return std::bit_cast<float>(std::bit_cast<uint32_t>(r) ^ 0x80000000u); }
// R when either is NaN: a choice between the operands, not arithmetic.
inline float floatMin(float l, float r) { return l < r ? l : r; }
inline float floatMax(float l, float r) { return l > r ? l : r; }
// One operand that can be NaN: the processor returns that NaN, quieted, as the rule
// says.
inline float floatComplement(float r) { return 1.0f - r; }
inline float floatReciprocal(float r) { return 1.0f / r; }
inline float floatFraction(float r) { return floatSub(r, std::floor(r)); }
inline float floatExp(float r) { return withOperandNaN(std::exp(r), r); }
inline float floatSin(float r) { return withOperandNaN(std::sin(r), r); }
inline float floatCos(float r) { return withOperandNaN(std::cos(r), r); }
// Never NaN: a comparison's 0 or 1.
inline float floatStep(float l, float r) { return l < r ? 0.0f : 1.0f; }

// t = L / R clamped to [0, 1] (0 unless t > 0, so also for NaN); L = (3 - 2t) t^2.
inline float floatSmoothStep(float l, float r) {
    float t = l / r;
    if (t > 0.0f) {
        t = t < 1.0f ? t : 1.0f;
    } else {
        t = 0.0f;
    }
    return (3.0f - (t + t)) * (t * t);
}

// Parabolic approximation of the cosine, with its constants by bit pattern.
inline float fastCosine(float r) {
    const float inverseTwoPi = std::bit_cast<float>(0x3E22F983u);  // 0.15915494
    const float correction = std::bit_cast<float>(0x3E666666u);    // 0.225
    float t = inverseTwoPi * r;
    t = t - (std::floor(t + 0.25f) + 0.25f);
    const float u = ((std::fabs(t) - 0.5f) * 16.0f) * t;
    const float result = (std::fabs(u) - 1.0f) * (u * correction) + u;
    if (result == result) [[likely]] return result;
    // An infinity turns NaN through several steps, and which NaN comes out of them
    // depends on how the compiler orders their operands, which differs between the
    // paths: the processor's own NaN of one inf - inf instead.
    return r != r ? quieted(r) : r - r;
}

// sqrt((x x + y y) + z z) of N lanes; when that is NaN, again step by step by the
// rule (the NaN of the first NaN lane).
template <int N>
inline float lanesLength(const Lanes<N>& r) {
    float sum = r.v[0] * r.v[0];
    for (int i = 1; i < N; ++i) sum = sum + r.v[i] * r.v[i];
    const float length = std::sqrt(sum);
    if (length == length) [[likely]] return length;
    sum = floatMul(r.v[0], r.v[0]);
    for (int i = 1; i < N; ++i) sum = floatAdd(sum, floatMul(r.v[i], r.v[i]));
    return withOperandNaN(std::sqrt(sum), sum);
}
// R / |R| as R times the reciprocal of the length; each lane its own NaN first.
template <int N>
inline Lanes<N> lanesNormalize(const Lanes<N>& r) {
    const float k = floatReciprocal(lanesLength<N>(r));
    Lanes<N> result;
    for (int i = 0; i < N; ++i) result.v[i] = r.v[i] * k;
    if (anyNaN(result)) [[unlikely]] {
        for (int i = 0; i < N; ++i) result.v[i] = withOperandNaN(result.v[i], r.v[i], k);
    }
    return result;
}
inline float length2(const Lanes<2>& r) { return lanesLength<2>(r); }
inline float length3(const Lanes<3>& r) { return lanesLength<3>(r); }
inline Lanes<2> normalize2(const Lanes<2>& r) { return lanesNormalize<2>(r); }
inline Lanes<3> normalize3(const Lanes<3>& r) { return lanesNormalize<3>(r); }

// Each lane of L times the scalar R.
template <int N>
inline Lanes<N> lanesScale(const Lanes<N>& l, float r) {
    Lanes<N> result;
    for (int i = 0; i < N; ++i) result.v[i] = l.v[i] * r;
    if (anyNaN(result)) [[unlikely]] {
        for (int i = 0; i < N; ++i) result.v[i] = withOperandNaN(result.v[i], l.v[i], r);
    }
    return result;
}

// The lane operations of one operand: op(R) per lane, as the opcode computes it.
template <Opcode Operation, int N>
inline Lanes<N> unaryOperation(Lanes<N> r) {
    constexpr Opcode f32 = N == 1 ? Operation
                           : Operation == Opcode::V3abs  ? Opcode::Vabs
                           : Operation == Opcode::V3neg  ? Opcode::Vneg
                           : Operation == Opcode::V3comp ? Opcode::Vcomp
                           : Operation == Opcode::V3recp ? Opcode::Vrecp
                                                         : Opcode::Vfrct;
    float (*const operation)(float) = f32 == Opcode::Vabs    ? floatAbs
                                      : f32 == Opcode::Vneg  ? floatNeg
                                      : f32 == Opcode::Vcomp ? floatComplement
                                      : f32 == Opcode::Vrecp ? floatReciprocal
                                      : f32 == Opcode::Vfrct ? floatFraction
                                      : f32 == Opcode::Vexp  ? floatExp
                                      : f32 == Opcode::Vsin  ? floatSin
                                      : f32 == Opcode::Vcos  ? floatCos
                                                             : fastCosine;
    for (int i = 0; i < N; ++i) r.v[i] = operation(r.v[i]);
    return r;
}

// The lane operations of the fused float and vector sequences: L (N lanes) with the
// operand at `right` read now (N lanes, or one for v3smul), as the opcode computes it.
template <Opcode Operation, int N>
inline Lanes<N> vectorOperation(Lanes<N> l, const uint8_t* right) {
    if constexpr (Operation == Opcode::V3smul) {
        return lanesScale<N>(l, loadFloat(right));
    } else if constexpr (Operation == Opcode::V3add || Operation == Opcode::Vadd) {
        return lanesArithmetic<Arithmetic::Add, N>(l, loadLanes<N>(right));
    } else if constexpr (Operation == Opcode::V3sub || Operation == Opcode::Vsub) {
        return lanesArithmetic<Arithmetic::Sub, N>(l, loadLanes<N>(right));
    } else if constexpr (Operation == Opcode::V3mul || Operation == Opcode::Vmul) {
        return lanesArithmetic<Arithmetic::Mul, N>(l, loadLanes<N>(right));
    } else if constexpr (Operation == Opcode::V3div || Operation == Opcode::Vdiv) {
        return lanesArithmetic<Arithmetic::Div, N>(l, loadLanes<N>(right));
    } else {
        static_assert(N == 1, "not a fused vector operation");
        float (*const operation)(float, float) = Operation == Opcode::Vmin   ? floatMin
                                                 : Operation == Opcode::Vmax ? floatMax
                                                 : Operation == Opcode::Vpow ? floatPow
                                                 : Operation == Opcode::Vstep ? floatStep
                                                                              : floatSmoothStep;
        static_assert(Operation == Opcode::Vmin || Operation == Opcode::Vmax || Operation == Opcode::Vpow ||
                          Operation == Opcode::Vstep || Operation == Opcode::Vsstp,
                      "not a fused float operation");
        l.v[0] = operation(l.v[0], loadFloat(right));
        return l;
    }
}

}  // namespace semantics

/*
 * Turns a register program into a stream of 32-bit tokens and back, and refuses a stream that does
 * not hold a well-formed program. encodeProgram writes the program as bytes, packs them three to a
 * token and wraps them in comment blocks between a version token and an end token. decodeProgram
 * collects those bytes again, reads the fields in the same order, then runs validateProgram and
 * prepareExec before it hands the result over. The byte layout is written out by hand on both
 * sides, so a field changed in one must be changed in the other.
 */
#include "bytecode.h"

#include <cstring>

namespace hlsl {

namespace {

constexpr std::uint32_t kVersionToken = 0xFFFF0300u;
constexpr std::uint32_t kEndToken = 0x0000FFFFu;
constexpr std::uint32_t kCommentToken = 0x0000FFFEu;
// The length field of a comment token has 15 bits, so a longer payload is split over several
// blocks.
constexpr std::uint32_t kMaxCommentLength = 0x7FFFu;
// It differs from the top byte of the end token (0x00) and of the version token (0xFF), so no
// payload token can equal either.
constexpr std::uint32_t kPayloadTag = 0x5Au;  // top byte of every payload token
const char kMagic[4] = {'H', 'L', 'X', '1'};

class ByteWriter {
public:
    void u8(std::uint8_t v) { bytes.push_back(v); }
    // Low byte first whatever the host's byte order: 0x1234 is stored as 34 12, and
    // ByteReader::u16 joins the two in that order.
    void u16(std::uint16_t v) { u8(v & 0xFF); u8(v >> 8); }
    void u32(std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); }
    void f32(float f) {
        std::uint32_t v;
        // Copies the bit pattern, so negative zero and NaN survive the round trip exactly.
        std::memcpy(&v, &f, 4);
        u32(v);
    }
    std::vector<std::uint8_t> bytes;
};

// Reads what ByteWriter wrote. It keeps a reference, so the vector must outlive it. A read returns
// false at the end of the bytes and may have consumed part of the value by then, so decoding stops
// there.
class ByteReader {
public:
    explicit ByteReader(const std::vector<std::uint8_t>& b) : m_b(b) {}
    bool u8(std::uint8_t& v) {
        if (m_pos >= m_b.size()) return false;
        v = m_b[m_pos++];
        return true;
    }
    bool u16(std::uint16_t& v) {
        std::uint8_t a, b;
        if (!u8(a) || !u8(b)) return false;
        v = static_cast<std::uint16_t>(a | (b << 8));
        return true;
    }
    bool u32(std::uint32_t& v) {
        std::uint16_t a, b;
        if (!u16(a) || !u16(b)) return false;
        v = a | (static_cast<std::uint32_t>(b) << 16);
        return true;
    }
    bool f32(float& f) {
        std::uint32_t v;
        if (!u32(v)) return false;
        std::memcpy(&f, &v, 4);
        return true;
    }
    std::size_t remaining() const { return m_b.size() - m_pos; }

private:
    const std::vector<std::uint8_t>& m_b;
    std::size_t m_pos = 0;
};

// Stored size of one instruction: op 1, mask 1, swizzles 3, dst 2, sources 6, extra 4. It must
// follow the fields written in encodeProgram, because decodeProgram checks the instruction count
// with it.
constexpr std::size_t kInstrBytes = 17;

}  // namespace

// The exec list is not stored, since prepareExec rebuilds it from the code on loading.
std::vector<std::uint32_t> encodeProgram(const ProgramData& p) {
    ByteWriter w;
    for (char c : kMagic) w.u8(static_cast<std::uint8_t>(c));
    w.u32(p.constants);
    // Counts floats, not registers: two literal registers are stored as 8.
    w.u32(static_cast<std::uint32_t>(p.literals.size()));
    for (float f : p.literals) w.f32(f);
    w.u32(p.inputMask);
    w.u32(p.registers);
    w.u32(p.output);
    w.u32(p.loops);
    w.u32(p.samplerMask);
    w.u32(static_cast<std::uint32_t>(p.code.size()));
    for (const Instr& in : p.code) {
        w.u8(static_cast<std::uint8_t>(in.op));
        w.u8(in.mask);
        for (auto s : in.swz) w.u8(s);
        w.u16(in.dst);
        for (auto s : in.src) w.u16(s);
        w.u32(in.extra);
    }
    // Three bytes per token under a non-zero tag byte.
    std::vector<std::uint32_t> payload;
    const auto& b = w.bytes;
    // The first bytes H, L, X (48 4C 58) become 0x5A584C48. The last token may carry one or two
    // zero bytes of padding, which the decoder leaves unread.
    for (std::size_t i = 0; i < b.size(); i += 3) {
        std::uint32_t t = kPayloadTag << 24;
        for (std::size_t k = 0; k < 3 && i + k < b.size(); ++k) t |= static_cast<std::uint32_t>(b[i + k]) << (8 * k);
        payload.push_back(t);
    }
    std::vector<std::uint32_t> out;
    out.push_back(kVersionToken);
    for (std::size_t i = 0; i < payload.size(); i += kMaxCommentLength) {
        // For 40000 payload tokens this makes one block of 32767 and one of 7233.
        std::size_t n = std::min<std::size_t>(kMaxCommentLength, payload.size() - i);
        out.push_back(kCommentToken | static_cast<std::uint32_t>(n << 16));
        out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(i),
                   payload.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    out.push_back(kEndToken);
    return out;
}

// Length in tokens including the end token, or 0 when the pointer is null or no end token is met
// within maxTokens.
std::size_t codeLength(const std::uint32_t* code, std::size_t maxTokens) {
    if (!code) return 0;
    std::size_t i = 0;
    while (i < maxTokens) {
        std::uint32_t t = code[i];
        if (t == kEndToken) return i + 1;
        if ((t & 0xFFFF) == kCommentToken) {
            // Skips the block's contents, so a value inside a comment cannot pass for the end
            // token. A length that leads beyond maxTokens ends the loop and gives 0.
            i += 1 + ((t >> 16) & 0x7FFF);
            continue;
        }
        ++i;
    }
    return 0;
}

// On failure `why` holds the reason and `out` is untouched, because the program is built in a
// local and moved out only after the last check.
bool decodeProgram(const std::uint32_t* code, std::size_t tokens, ProgramData& out, std::string& why) {
    if (!code || tokens < 2 || code[0] != kVersionToken) {
        why = "not a pixel program of this compiler (bad version token)";
        return false;
    }
    std::vector<std::uint8_t> bytes;
    std::size_t i = 1;
    bool ended = false;
    while (i < tokens) {
        std::uint32_t t = code[i];
        if (t == kEndToken) {
            ended = true;
            break;
        }
        if ((t & 0xFFFF) != kCommentToken) {
            why = "unexpected instruction token";
            return false;
        }
        std::size_t n = (t >> 16) & 0x7FFF;
        // The subtraction cannot wrap because i < tokens. With 10 tokens and the block at index 1,
        // at most 8 payload tokens fit.
        if (n > tokens - i - 1) {
            why = "comment block runs past the end";
            return false;
        }
        for (std::size_t k = 0; k < n; ++k) {
            std::uint32_t p = code[i + 1 + k];
            if ((p >> 24) != kPayloadTag) {
                why = "damaged payload token";
                return false;
            }
            bytes.push_back(p & 0xFF);
            bytes.push_back((p >> 8) & 0xFF);
            bytes.push_back((p >> 16) & 0xFF);
        }
        i += 1 + n;
    }
    if (!ended) {
        why = "no end token";
        return false;
    }
    ByteReader r(bytes);
    std::uint8_t m[4];
    for (auto& c : m) {
        if (!r.u8(c)) {
            why = "truncated program";
            return false;
        }
    }
    if (std::memcmp(m, kMagic, 4) != 0) {
        why = "not a program of this compiler (bad magic)";
        return false;
    }
    ProgramData p;
    std::uint32_t nLit = 0, nCode = 0;
    if (!r.u32(p.constants) || !r.u32(nLit)) {
        why = "truncated program";
        return false;
    }
    // Literals come in whole registers, so 6 floats are refused. Comparing with the bytes left
    // before the resize keeps a false count from causing a huge allocation, and it is why the
    // results of the f32 reads below need no check.
    if (nLit % 4 != 0 || nLit / 4 > kMaxRegisters || static_cast<std::size_t>(nLit) * 4 > r.remaining()) {
        why = "bad literal count";
        return false;
    }
    p.literals.resize(nLit);
    for (auto& f : p.literals) r.f32(f);
    if (!r.u32(p.inputMask) || !r.u32(p.registers) || !r.u32(p.output) || !r.u32(p.loops) ||
        !r.u32(p.samplerMask) || !r.u32(nCode)) {
        why = "truncated program";
        return false;
    }
    // The same test for instructions: once it passes, the reads in the loop cannot run out of
    // bytes.
    if (nCode > kMaxInstructions || static_cast<std::size_t>(nCode) * kInstrBytes > r.remaining()) {
        why = "bad instruction count";
        return false;
    }
    p.code.resize(nCode);
    for (Instr& in : p.code) {
        std::uint8_t op = 0;
        r.u8(op);
        // Checked before the cast, so no value outside the enum reaches the switch in
        // validateProgram.
        if (op >= static_cast<std::uint8_t>(Op::Count_)) {
            why = "unknown instruction";
            return false;
        }
        in.op = static_cast<Op>(op);
        r.u8(in.mask);
        for (auto& s : in.swz) r.u8(s);
        r.u16(in.dst);
        for (auto& s : in.src) r.u16(s);
        r.u32(in.extra);
    }
    // Must come before prepareExec and the move, so that a program which breaks the rules never
    // leaves this function.
    if (!validateProgram(p, why)) return false;
    prepareExec(p);
    out = std::move(p);
    return true;
}

bool validateProgram(const ProgramData& p, std::string& why) {
    if (p.constants > kMaxFloatConstants) {
        why = "too many constant registers";
        return false;
    }
    // Constants, literals and inputs fill the start of the file. With 10 constants and 8 literal
    // floats the inputs begin at 12, so the file needs at least 12 + kInputRegisters registers.
    const std::uint64_t fixed = static_cast<std::uint64_t>(p.inputBase()) + kInputRegisters;
    if (p.registers > kMaxRegisters || p.registers < fixed || p.output >= p.registers) {
        why = "bad register count";
        return false;
    }
    if (p.loops > kMaxLoops || (p.samplerMask >> kMaxSamplers) != 0 || (p.inputMask >> kInputRegisters) != 0) {
        why = "bad program header";
        return false;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(p.code.size());
    // The inputs lie above this bound, so a program may overwrite them.
    const std::uint32_t writable = p.inputBase();  // constants and literals are read-only
    for (const Instr& in : p.code) {
        auto badReg = [&](std::uint32_t r) { return r >= p.registers; };
        bool ok = true;
        switch (in.op) {
        case Op::Jmp:
            // A target equal to n, just past the last instruction, is accepted.
            ok = in.extra <= n;
            break;
        case Op::Jz:
        case Op::Jnz:
            ok = in.extra <= n && !badReg(in.src[0]);
            break;
        case Op::Jcmp:
            // Bits 0 to 2 hold the comparison and bit 3 the negation: 13 (8 + 5) is a negated !=
            // and passes, while 6, 14 and 16 are refused.
            ok = in.extra <= n && !badReg(in.src[0]) && !badReg(in.src[1]) && (in.mask & 7) <= 5 && in.mask < 16;
            break;
        case Op::LoopEnter:
            ok = in.extra < p.loops;
            break;
        case Op::LoopCheck:
            // Here src[0] is a loop counter number, not a register, so it is held against loops.
            ok = in.src[0] < p.loops && in.extra <= n;
            break;
        case Op::Ret:
        case Op::Discard:
            break;
        case Op::Clip:
            ok = !badReg(in.src[0]);
            break;
        case Op::Tex:
            ok = in.extra < kMaxSamplers && !badReg(in.src[0]) && !badReg(in.dst) && in.dst >= writable;
            break;
        case Op::Load:
        case Op::Store: {
            std::uint32_t count = in.extra & 0xFFFF, width = in.extra >> 16;
            // The whole array must lie in the file, since the clamped index can reach any element.
            // Four elements of width 2 from register 10 cover 10 to 17, so the file needs at least
            // 18 registers.
            std::uint64_t span = static_cast<std::uint64_t>(count) * width;
            if (count == 0 || width == 0) {
                ok = false;
                break;
            }
            if (in.op == Op::Load)
                ok = in.src[0] + span <= p.registers && in.dst + static_cast<std::uint64_t>(width) <= p.registers &&
                     in.dst >= writable;
            else
                ok = in.dst + span <= p.registers && in.src[0] + static_cast<std::uint64_t>(width) <= p.registers &&
                     in.dst >= writable;
            ok = ok && !badReg(in.src[1]);
            break;
        }
        default:
            // All three sources are checked even for operations that use fewer, so the unused ones
            // must name valid registers too.
            ok = !badReg(in.dst) && in.dst >= writable && !badReg(in.src[0]) && !badReg(in.src[1]) &&
                 !badReg(in.src[2]);
            break;
        }
        if (!ok) {
            why = "bad instruction operands";
            return false;
        }
    }
    // Every run ends: a backward jump must land on a loop check whose exit lies past the
    // jump, and a loop check exits forwards. Each backward jump then either spends the
    // pixel's iteration budget or moves execution past itself.
    for (std::uint32_t i = 0; i < n; ++i) {
        const Instr& in = p.code[i];
        bool jump = in.op == Op::Jmp || in.op == Op::Jz || in.op == Op::Jnz || in.op == Op::Jcmp;
        if (in.op == Op::LoopCheck && in.extra <= i) {
            why = "loop check exits backwards";
            return false;
        }
        // A loop check at 5 that exits to 12 allows a jump from 11 back to 5; with an exit at 9
        // the same jump is refused. The lookup stays in range because the target is at most i.
        if (jump && in.extra <= i &&
            (p.code[in.extra].op != Op::LoopCheck || p.code[in.extra].extra <= i)) {
            why = "backward jump outside a loop";
            return false;
        }
    }
    return true;
}

// Entries match `code` index for index, so jump targets stay valid as they are. Call it again
// after any change to `code`.
void prepareExec(ProgramData& p) {
    p.exec.clear();
    p.exec.reserve(p.code.size());
    for (const Instr& in : p.code) {
        ExecInstr x{};
        x.op = in.op;
        x.fullWrite = (in.mask & 0xF) == 0xF;
        x.cmp = in.mask & 7;
        x.negate = (in.mask >> 3) & 1;
        // A set lane becomes all one bits, ready for a bitwise select: mask 0x5 gives -1, 0, -1,
        // 0.
        for (int k = 0; k < 4; ++k) x.mask[k] = (in.mask >> k & 1) ? -1 : 0;
        for (int s = 0; s < 3; ++s) {
            // Two bits per lane from the lowest up: 0xE4 gives 0, 1, 2, 3, and 0x00 gives x in all
            // four lanes.
            for (int k = 0; k < 4; ++k) x.lane[s][k] = static_cast<std::uint8_t>((in.swz[s] >> (2 * k)) & 3);
            x.identity[s] = in.swz[s] == kIdentity;
            x.src[s] = in.src[s];
        }
        x.dst = in.dst;
        x.extra = in.extra;
        p.exec.push_back(x);
    }
}

Program::Program(std::unique_ptr<ProgramData> data) : m_data(std::move(data)) {}
// Defined here, where ProgramData is complete, as unique_ptr needs that to delete it.
Program::~Program() = default;

// Returns null on failure and stores the reason if `error` is given; on success `error` is left
// alone.
std::shared_ptr<const Program> Program::load(const std::uint32_t* code, std::size_t tokens, std::string* error) {
    auto data = std::make_unique<ProgramData>();
    std::string why;
    if (!decodeProgram(code, tokens, *data, why)) {
        if (error) *error = why;
        return nullptr;
    }
    return std::shared_ptr<const Program>(new Program(std::move(data)));
}

unsigned Program::floatConstantCount() const { return m_data->constants; }
unsigned Program::samplerMask() const { return m_data->samplerMask; }
unsigned Program::instructionCount() const { return static_cast<unsigned>(m_data->code.size()); }
bool Program::readsVPos() const { return (m_data->inputMask >> kInVPos) & 1; }

}  // namespace hlsl

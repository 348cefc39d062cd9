/*
 * Builds crash text inside a character buffer that the caller supplies, without allocating memory.
 * The string, character and number appenders all end in the Append overload that takes a length,
 * which copies the bytes, cuts off what does not fit and restores the terminator. Each appender
 * returns the buffer, so calls chain. The exception functions sit on top of this and turn a code,
 * an address and a thread id into a header followed by a blank line.
 */
#include "crash/crash.h"

#include <cstring>

namespace compat::crash {

// Null storage forces the capacity to zero, and the later terminator writes test that capacity
// before they touch the pointer.
TextBuffer::TextBuffer(char* storage, std::size_t capacity) : m_data(storage), m_capacity(storage ? capacity : 0) {
    if (m_capacity) m_data[0] = '\0';
}

TextBuffer& TextBuffer::Append(const char* text, std::size_t length) {
    if (!text) return *this;
    std::size_t room = remaining();
    if (length > room) {
        length = room;
        // Text is cut, not refused: with room for 3 bytes, "abcde" adds "abc". A later append that
        // fits leaves the flag set.
        m_truncated = true;
    }
    if (length) std::memcpy(m_data + m_size, text, length);
    m_size += length;
    // The copy began on top of the old terminator, so a new one must follow. The index stays in
    // range only while remaining() holds one byte back for it.
    if (m_capacity) m_data[m_size] = '\0';
    return *this;
}

TextBuffer& TextBuffer::Append(const char* text) { return text ? Append(text, std::strlen(text)) : *this; }

// A lone character has no terminator after it, so its length must be passed.
TextBuffer& TextBuffer::Append(char c) { return Append(&c, 1); }

TextBuffer& TextBuffer::AppendHex(std::uint64_t value, int minDigits, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[16];
    int n = 0;
    // Digits come out lowest first (0x1A3 gives 3, A, 1) and are reversed below. Testing at the
    // end lets zero still produce one digit.
    do {
        tmp[n++] = digits[value & 0xF];
        value >>= 4;
    } while (value && n < 16);
    while (n < minDigits && n < 16) tmp[n++] = '0';
    char out[16];
    for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    return Append(out, static_cast<std::size_t>(n));
}

// The sign does not count towards minDigits: -5 with 2 gives "-05". A 64-bit magnitude has at most
// 19 digits and padding stops at 20, so with the sign at most 21 of the 24 bytes are used.
TextBuffer& TextBuffer::AppendDec(long long value, int minDigits) {
    char tmp[24];
    int n = 0;
    bool negative = value < 0;
    // Work in unsigned so that the smallest value negates cleanly.
    unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n < minDigits && n < 20) tmp[n++] = '0';
    if (negative) tmp[n++] = '-';
    char out[24];
    for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    return Append(out, static_cast<std::size_t>(n));
}

namespace {

struct NamedCode {
    DWORD code;
    const char* name;
};

// Looked up in this order.
constexpr NamedCode kExceptionNames[] = {
    {EXCEPTION_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {EXCEPTION_BREAKPOINT, "EXCEPTION_BREAKPOINT"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {EXCEPTION_FLT_DENORMAL_OPERAND, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {EXCEPTION_FLT_INEXACT_RESULT, "EXCEPTION_FLT_INEXACT_RESULT"},
    {EXCEPTION_FLT_INVALID_OPERATION, "EXCEPTION_FLT_INVALID_OPERATION"},
    {EXCEPTION_FLT_OVERFLOW, "EXCEPTION_FLT_OVERFLOW"},
    {EXCEPTION_FLT_STACK_CHECK, "EXCEPTION_FLT_STACK_CHECK"},
    {EXCEPTION_FLT_UNDERFLOW, "EXCEPTION_FLT_UNDERFLOW"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {EXCEPTION_IN_PAGE_ERROR, "EXCEPTION_IN_PAGE_ERROR"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {EXCEPTION_INT_OVERFLOW, "EXCEPTION_INT_OVERFLOW"},
    {EXCEPTION_INVALID_DISPOSITION, "EXCEPTION_INVALID_DISPOSITION"},
    {EXCEPTION_NONCONTINUABLE_EXCEPTION, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {EXCEPTION_PRIV_INSTRUCTION, "EXCEPTION_PRIV_INSTRUCTION"},
    {EXCEPTION_SINGLE_STEP, "EXCEPTION_SINGLE_STEP"},
    {EXCEPTION_STACK_OVERFLOW, "EXCEPTION_STACK_OVERFLOW"},
};

}  // namespace

// Returns null for a code outside the table; callers must test for it. The names are string
// literals, so the pointer stays valid for the whole run.
const char* ExceptionName(DWORD code) {
    for (const NamedCode& entry : kExceptionNames) {
        if (entry.code == code) return entry.name;
    }
    return nullptr;
}

void AppendExceptionHeader(TextBuffer& out, DWORD code, const void* address, DWORD threadId) {
    if (const char* name = ExceptionName(code)) {
        out.Append("Exception '").Append(name).Append("' (code 0x");
    } else {
        out.Append("Unknown exception (code 0x");
    }
    out.AppendHex(code);
    // At least eight digits, as on a 32-bit system; a 64-bit address keeps all of its digits.
    out.Append(") at address ").AppendHex(reinterpret_cast<std::uintptr_t>(address), 8, true);
    // The thread id is printed in hexadecimal without a prefix: thread 4660 appears as 1234.
    out.Append(" in thread ").AppendHex(threadId, 1, true).Append("\r\n\r\n");
}

}  // namespace compat::crash

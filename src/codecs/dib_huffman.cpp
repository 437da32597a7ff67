// OS/2 2.x "Huffman 1D" bitmaps: each row is coded like a fax line (ITU-T
// T.4 one-dimensional coding): alternating runs of colour 0 and colour 1,
// starting with colour 0, each run a make-up code (multiples of 64) and a
// terminating code (0..63). Bits are read most significant first; an EOL code
// (eleven or more zeros, then a one) may stand before any row.
#include "codecs/dib.h"

#include <algorithm>
#include <vector>

namespace codecs::dib {

namespace {

// The code words of T.4, run length by run length.
const char* const kWhiteTerminating[64] = {
    "00110101", "000111", "0111", "1000", "1011", "1100", "1110", "1111",
    "10011", "10100", "00111", "01000", "001000", "000011", "110100", "110101",
    "101010", "101011", "0100111", "0001100", "0001000", "0010111", "0000011", "0000100",
    "0101000", "0101011", "0010011", "0100100", "0011000", "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
const char* const kWhiteMakeUp[27] = {  // 64, 128, ... 1728
    "11011", "10010", "010111", "0110111", "00110110", "00110111", "01100100", "01100101", "01101000",
    "01100111", "011001100", "011001101", "011010010", "011010011", "011010100", "011010101",
    "011010110", "011010111", "011011000", "011011001", "011011010", "011011011", "010011000",
    "010011001", "010011010", "011000", "010011011"};
// Black needs its own table because the same bits mean different things by colour: "10" is a whole
// black run of 3, while in the white table it only begins longer codes such as "10011" (8).
const char* const kBlackTerminating[64] = {
    "0000110111", "010", "11", "10", "011", "0011", "0010", "00011",
    "000101", "000100", "0000100", "0000101", "0000111", "00000100", "00000111", "000011000",
    "0000010111", "0000011000", "0000001000", "00001100111", "00001101000", "00001101100", "00000110111",
    "00000101000", "00000010111", "00000011000", "000011001010", "000011001011", "000011001100",
    "000011001101", "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111", "000001101100",
    "000001101101", "000011011010", "000011011011", "000001010100", "000001010101", "000001010110",
    "000001010111", "000001100100", "000001100101", "000001010010", "000001010011", "000000100100",
    "000000110111", "000000111000", "000000100111", "000000101000", "000001011000", "000001011001",
    "000000101011", "000000101100", "000001011010", "000001100110", "000001100111"};
const char* const kBlackMakeUp[27] = {
    "0000001111", "000011001000", "000011001001", "000001011011", "000000110011", "000000110100",
    "000000110101", "0000001101100", "0000001101101", "0000001001010", "0000001001011",
    "0000001001100", "0000001001101", "0000001110010", "0000001110011", "0000001110100",
    "0000001110101", "0000001110110", "0000001110111", "0000001010010", "0000001010011",
    "0000001010100", "0000001010101", "0000001011010", "0000001011011", "0000001100100",
    "0000001100101"};
// table() adds these to both colours' tables.
const char* const kExtendedMakeUp[13] = {  // 1792, 1856, ... 2560, both colours
    "00000001000", "00000001100", "00000001101", "000000010010", "000000010011", "000000010100",
    "000000010101", "000000010110", "000000010111", "000000011100", "000000011101", "000000011110",
    "000000011111"};

// One code word in a form that can be sorted and searched; run is the length in pixels that it
// adds.
struct Code {
    // The length has to be part of the key, since leading zeros vanish in a number: "0111" (white
    // 2) and "000111" (white 1) both have the value 7 but get the keys 0x40007 and 0x60007.
    quint32 key;  // length << 16 | bits
    int run;
    bool operator<(const Code& o) const { return key < o.key; }
};

// Packs a string of '0' and '1' into a key laid out like the probe in readRun(); the two must
// agree or no code is found.
quint32 keyOf(const char* bits)
{
    quint32 v = 0, n = 0;
    for (; bits[n]; ++n)
        v = v << 1 | quint32(bits[n] == '1');
    return n << 16 | v;
}

// Builds the lookup table of one colour: 64 terminating, 27 make-up and 13 extended codes, 104 in
// all. The run comes from the position in the array, so the order of the strings above matters:
// make-up entry 0 gives 64, entry 26 gives 1728, and extended entry 12 gives 1792 + 768 = 2560.
std::vector<Code> table(const char* const* terminating, const char* const* makeUp)
{
    std::vector<Code> t;
    for (int i = 0; i < 64; ++i)
        t.push_back({keyOf(terminating[i]), i});
    for (int i = 0; i < 27; ++i)
        t.push_back({keyOf(makeUp[i]), 64 * (i + 1)});
    for (int i = 0; i < 13; ++i)
        t.push_back({keyOf(kExtendedMakeUp[i]), 1792 + 64 * i});
    // readRun() does a binary search, which needs the entries in key order.
    std::sort(t.begin(), t.end());
    return t;
}

// A cursor over the bits of a buffer it doesn't own; the buffer must outlive it. Positions count
// bits, not bytes.
class BitReader {
public:
    BitReader(const uchar* d, qint64 n) : d_(d), bits_(n * 8) {}
    bool atEnd() const { return pos_ >= bits_; }
    // Looks at the current bit without moving. Bit 10 is in byte 1 (10 >> 3), shifted down by 7 -
    // 2 = 5. Past the end the result is -1 and no memory is read.
    int bit() { return pos_ < bits_ ? (d_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1 : -1; }
    int next()
    {
        const int b = bit();
        // The position moves on even past the end, so atEnd() stays true after a failed read and
        // the caller can tell short data from a bad code.
        ++pos_;
        return b;
    }
    qint64 pos() const { return pos_; }
    void seek(qint64 p) { pos_ = p; }

private:
    const uchar* d_;
    qint64 bits_;
    qint64 pos_ = 0;
};

// One run (make-up codes plus a terminating code), or -1.
qint64 readRun(BitReader& in, const std::vector<Code>& t)
{
    qint64 total = 0;
    for (;;) {
        quint32 v = 0;
        int found = -1;
        // The code is grown one bit at a time and looked up at each length. No code word is the
        // beginning of another one of its colour, so the first match is the right one; 13 bits is
        // the longest code in the tables.
        for (quint32 len = 1; len <= 13 && found < 0; ++len) {
            const int b = in.next();
            if (b < 0)
                return -1;
            v = v << 1 | quint32(b);
            const Code probe{len << 16 | v, 0};
            const auto it = std::lower_bound(t.begin(), t.end(), probe);
            if (it != t.end() && it->key == probe.key)
                found = it->run;
        }
        if (found < 0)
            return -1;
        // A make-up code (64 or more) asks for another code and a terminating one ends the run:
        // white 70 is "11011" (64) then "1110" (6). A run of exactly 64 still needs the
        // terminating code for 0.
        total += found;
        if (found < 64)
            return total;
    }
}

// Moves past the EOL codes at the current position, however many follow each other, and otherwise
// leaves the position as it was.
void skipEols(BitReader& in)
{
    for (;;) {
        const qint64 start = in.pos();
        int zeros = 0;
        while (in.bit() == 0) {
            in.next();
            ++zeros;
        }
        if (zeros >= 11 && in.bit() == 1) {
            in.next();
            continue;
        }
        // These zeros belong to the row's first code, or the data ended: white 29, "00000010",
        // begins with six. Without going back, readRun() would start in the middle of that code.
        in.seek(start);
        return;
    }
}

}  // namespace

// Decodes height rows into 32-bit pixels. With a null out the data is checked in the same way but
// nothing is written. On failure detail is set, and rows already decoded stay in out.
bool decodeHuffman1D(const uchar* data, qint64 size, qint64 width, qint64 height, bool topDown,
                     const quint32 palette[2], uchar* out, qsizetype bytesPerLine, QString* detail)
{
    const std::vector<Code> tables[2] = {table(kWhiteTerminating, kWhiteMakeUp),
                                         table(kBlackTerminating, kBlackMakeUp)};
    BitReader in(data, size);
    for (qint64 r = 0; r < height; ++r) {
        skipEols(in);
        auto* line = out ? reinterpret_cast<quint32*>(out + (topDown ? r : height - 1 - r) * bytesPerLine) : nullptr;
        qint64 x = 0;
        bool emptyBefore = false;
        // Each row starts again with colour 0 and ends once it is full, so no closing empty run is
        // read.
        for (int colour = 0; x < width; colour ^= 1) {
            const qint64 run = readRun(in, tables[colour]);
            if (run < 0) {
                *detail = in.atEnd() ? QStringLiteral("Huffman data ends at row %1").arg(r)
                                     : QStringLiteral("bad Huffman code in row %1").arg(r);
                return false;
            }
            // An empty run starts a row that starts with colour 1; two in a
            // row only cost time (a 1-pixel row could take gigabytes of them).
            if (run == 0 && emptyBefore) {
                *detail = QStringLiteral("empty Huffman runs follow each other in row %1").arg(r);
                return false;
            }
            emptyBefore = run == 0;
            // This must come before the fill, which would otherwise write beyond the row: with
            // width 10 and x at 6, a run of 5 is refused because only 4 pixels are left.
            if (run > width - x) {
                *detail = QStringLiteral("Huffman run overflows row %1").arg(r);
                return false;
            }
            if (line)
                std::fill(line + x, line + x + run, palette[colour]);
            x += run;
        }
    }
    return true;
}

}  // namespace codecs::dib

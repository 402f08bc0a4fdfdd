#include "Forth.h"

#include <cstdint>
#include <cstdio>

namespace boardsim {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

template <typename F>
void forEachName(std::string_view list, F f)
{
    if (list.empty())
        return;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = list.find(' ', start);
        f(list.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
        if (blank == std::string_view::npos)
            return;
        start = blank + 1;
    }
}

}  // namespace

Forth::Forth(const Flavour& flavour, Peripherals peripherals)
    : flavour_(flavour), peripherals_(peripherals), here_(flavour.dataStart), stringHere_(flavour.textStart)
{
    addCoreWords(*this);
    if (flavour_.addWords)
        flavour_.addWords(*this);
    kernelSize_ = dict_.size();
    forEachName(flavour_.kernelWords, [this](std::string_view n) {
        if (!n.empty())
            kernelNames_.insert(lowered(n));
    });
    forEachName(flavour_.laterWords, [this](std::string_view n) {
        if (!n.empty())
            kernelNames_.insert(lowered(n));
    });
}

void Forth::addPrimitive(std::string name, Primitive fn, bool immediate, bool compileOnly)
{
    Word w;
    w.kind = Word::Primitive;
    w.name = std::move(name);
    w.fn = fn;
    w.immediate = immediate;
    w.compileOnly = compileOnly;
    append(std::move(w));
}

// The board searches its dictionary newest first, as the firmware does; the index keeps
// that answer without the walk, so a long upload does not make the simulator slower
// (and steal the host's CPU) line by line.
void Forth::append(Word w)
{
    index_[lowered(w.name)] = dict_.size();
    dict_.push_back(std::move(w));
}

void Forth::truncate(std::size_t size)
{
    dict_.resize(size);
    index_.clear();
    for (std::size_t i = 0; i < dict_.size(); ++i)
        index_[lowered(dict_[i].name)] = i;
}

// ---- the line -------------------------------------------------------------------------

void Forth::beginLine(std::string line)
{
    line_ = std::move(line);
    pos_ = 0;
    out_.clear();
    fault_ = Fault::None;
    faultWord_.clear();
    sleepMs_ = 0;
}

Forth::Run Forth::run(int budget)
{
    sleepMs_ = 0;
    try {
        for (int i = 0; i < budget; ++i) {
            if (!calls_.empty()) {
                step();
            } else {
                token_ = parseName();
                if (token_.empty())
                    return Run::Finished;
                interpretToken(token_);
            }
            if (sleepMs_ > 0)
                return Run::Sleep;
            if (out_.size() >= 4096)
                return Run::Yield;  // let a chatty program's output go out meanwhile
        }
        return Run::Yield;
    } catch (const ForthFault& e) {
        fault_ = e.fault;
        faultWord_ = e.word;
        abort();
        return Run::Finished;
    }
}

std::string Forth::takeOutput()
{
    std::string out;
    out.swap(out_);
    return out;
}

void Forth::abort()
{
    ds_.clear();
    rs_.clear();
    calls_.clear();
    compiling_ = false;
    current_.reset();
    marks_.clear();
    pos_ = line_.size();
    sleepMs_ = 0;
}

void Forth::reset()
{
    abort();
    base_ = 10;
    memory_ = "ram";
    memoryCells_.clear();
    selected_.clear();
    for (Cell a : transientStrings_)
        strings_.erase(a);
    transientStrings_.clear();
    if (!flavour_.definitionsSurviveReset) {
        truncate(kernelSize_);
        here_ = flavour_.dataStart;
        strings_.clear();
        stringHere_ = flavour_.textStart;
    }
}

// ---- strings ------------------------------------------------------------------------

namespace {
constexpr std::size_t kTransientStrings = 32;
}  // namespace

Cell Forth::storeString(std::string_view text, bool compiled)
{
    const Cell address = stringHere_;
    std::string stored(text);
    stored += '\0';
    stringHere_ = wrap(stringHere_ + Cell((stored.size() + 3) / 4 * 4));
    strings_[address] = std::move(stored);
    if (!compiled) {
        transientStrings_.push_back(address);
        if (transientStrings_.size() > kTransientStrings) {
            strings_.erase(transientStrings_.front());
            transientStrings_.pop_front();
        }
    }
    return address;
}

std::string Forth::bytesAt(Cell address, Cell length) const
{
    auto it = strings_.upper_bound(address);
    if (it == strings_.begin() || length <= 0)
        return {};
    --it;
    const std::size_t offset = std::size_t(address - it->first);
    if (offset >= it->second.size())
        return {};
    return it->second.substr(offset, std::size_t(std::min<Cell>(length, Cell(it->second.size() - offset))));
}

std::string Forth::zstringAt(Cell address) const
{
    const std::string bytes = bytesAt(address, Cell(1) << 30);
    return bytes.substr(0, bytes.find('\0'));
}

std::string Forth::parseName()
{
    while (pos_ < line_.size() && isBlank(line_[pos_]))
        ++pos_;
    const std::size_t start = pos_;
    while (pos_ < line_.size() && !isBlank(line_[pos_]))
        ++pos_;
    return line_.substr(start, pos_ - start);
}

std::string Forth::parseUntil(char delimiter)
{
    if (pos_ < line_.size() && isBlank(line_[pos_]))
        ++pos_;  // the one blank that ends the parsing word
    const std::size_t end = line_.find(delimiter, pos_);
    std::string text = line_.substr(pos_, end == std::string::npos ? std::string::npos : end - pos_);
    pos_ = end == std::string::npos ? line_.size() : end + 1;
    return text;
}

// ---- finding and running words --------------------------------------------------------

const Word* Forth::find(const std::string& name) const
{
    const auto it = index_.find(lowered(name));
    return it == index_.end() ? nullptr : &dict_[it->second];
}

bool Forth::isKernelName(const std::string& name) const
{
    return kernelNames_.count(lowered(name)) != 0;
}

void Forth::checkNewName(const std::string& name) const
{
    if (name.empty())
        throw ForthFault{Fault::Unknown, name};
    if (flavour_.refuseRedefinition && (find(name) || isKernelName(name)))
        throw ForthFault{Fault::AlreadyDefined, name};
}

bool Forth::parseNumber(const std::string& token, Cell& value) const
{
    std::size_t i = 0;
    int b = base_;
    if (i < token.size()) {
        switch (token[i]) {
        case '#': b = 10; ++i; break;
        case '$': b = 16; ++i; break;
        case '%': b = 2; ++i; break;
        default: break;
        }
    }
    bool negative = false;
    if (i < token.size() && token[i] == '-') {
        negative = true;
        ++i;
    }
    if (i == token.size())
        return false;
    std::uint64_t v = 0;  // unsigned: an over-long number wraps like on the chip
    for (; i < token.size(); ++i) {
        const char c = lowerAscii(token[i]);
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 10;
        else
            return false;
        if (d >= b)
            return false;
        v = v * std::uint64_t(b) + std::uint64_t(d);
    }
    value = wrap(negative ? Cell(0 - v) : Cell(v));
    return true;
}

void Forth::interpretToken(const std::string& token)
{
    const Word* w = find(token);
    if (!w) {
        Cell v;
        if (!parseNumber(token, v))
            throw ForthFault{Fault::Unknown, token};
        if (compiling_)
            compile({Instr::Lit, v});
        else
            push(v);
        return;
    }
    if (compiling_ && !w->immediate) {
        switch (w->kind) {
        case Word::Primitive: compile({Instr::Prim, 0, w}); break;
        case Word::Colon: compile({Instr::Call, 0, w}); break;
        case Word::Constant:
        case Word::Data: compile({Instr::Lit, w->value}); break;
        }
        return;
    }
    if (!compiling_ && w->compileOnly && flavour_.compileOnly == CompileOnlyRule::Refuse)
        throw ForthFault{Fault::CompileOnly, token};
    execute(w);
}

void Forth::execute(const Word* w)
{
    switch (w->kind) {
    case Word::Primitive: w->fn(*this); break;
    case Word::Colon:
        if (calls_.size() >= 128)
            fail(Fault::Overflow, w->name);  // return stack full: runaway recursion
        calls_.push_back({w, 0});
        break;
    case Word::Constant:
    case Word::Data: push(w->value); break;
    }
}

void Forth::step()
{
    Frame& frame = calls_.back();
    if (frame.ip >= frame.word->code.size()) {
        calls_.pop_back();
        return;
    }
    const Instr in = frame.word->code[frame.ip++];
    switch (in.op) {
    case Instr::Call: execute(in.word); break;  // may grow calls_: frame is stale after
    case Instr::Prim: in.word->fn(*this); break;
    case Instr::Lit: push(in.arg); break;
    case Instr::Branch: frame.ip = std::size_t(in.arg); break;
    case Instr::Branch0:
        if (pop() == 0)
            frame.ip = std::size_t(in.arg);
        break;
    case Instr::Text: print(frame.word->texts[std::size_t(in.arg)]); break;
    case Instr::For: rs_.push_back(pop()); break;
    case Instr::Next:
        if (rs_.empty())
            fail(Fault::Underflow, "next");
        if (--rs_.back() >= 0)
            frame.ip = std::size_t(in.arg);
        else
            rs_.pop_back();
        break;
    case Instr::Do: {
        const Cell start = pop();
        const Cell limit = pop();
        rs_.push_back(limit);
        rs_.push_back(start);
        break;
    }
    case Instr::Loop:
        if (rs_.size() < 2)
            fail(Fault::Underflow, "loop");
        if (++rs_.back() != rs_[rs_.size() - 2]) {
            frame.ip = std::size_t(in.arg);
        } else {
            rs_.pop_back();
            rs_.pop_back();
        }
        break;
    case Instr::Exit: calls_.pop_back(); break;
    }
}

Cell Forth::loopIndex(std::size_t outer)
{
    if (rs_.size() < 2 * outer + 2)
        fail(Fault::Underflow, token_);
    return rs_[rs_.size() - 1 - 2 * outer];
}

// ---- stacks and numbers ---------------------------------------------------------------

Cell Forth::wrap(Cell v) const
{
    switch (flavour_.cellBits) {
    case 16: return Cell(std::int16_t(std::uint16_t(std::uint64_t(v))));
    case 32: return Cell(std::int32_t(std::uint32_t(std::uint64_t(v))));
    default: return v;
    }
}

void Forth::push(Cell v)
{
    if (int(ds_.size()) >= flavour_.stackCells)
        fail(Fault::Overflow, token_);
    ds_.push_back(wrap(v));
}

Cell Forth::pop()
{
    if (ds_.empty())
        fail(Fault::Underflow, token_);
    const Cell v = ds_.back();
    ds_.pop_back();
    return v;
}

Cell& Forth::top()
{
    if (ds_.empty())
        fail(Fault::Underflow, token_);
    return ds_.back();
}

void Forth::fail(Fault f, std::string word) { throw ForthFault{f, std::move(word)}; }

namespace {
std::string formatNumber(Cell v, int base, int cellBits, bool asUnsigned)
{
    std::uint64_t u;
    bool negative = false;
    if (asUnsigned) {
        u = std::uint64_t(v);
        if (cellBits < 64)
            u &= (std::uint64_t(1) << cellBits) - 1;
    } else if (v < 0) {
        negative = true;
        u = 0 - std::uint64_t(v);
    } else {
        u = std::uint64_t(v);
    }
    std::string digits;
    do {
        const int d = int(u % std::uint64_t(base));
        digits.insert(digits.begin(), char(d < 10 ? '0' + d : 'A' + d - 10));
        u /= std::uint64_t(base);
    } while (u != 0);
    if (negative)
        digits.insert(digits.begin(), '-');
    return digits;
}
}  // namespace

void Forth::printNumber(Cell v, bool asUnsigned)
{
    out_ += formatNumber(wrap(v), base_, flavour_.cellBits, asUnsigned);
    out_ += ' ';
}

std::string Forth::stackText() const
{
    std::string s;
    for (Cell v : ds_) {
        s += formatNumber(v, base_, flavour_.cellBits, false);
        s += ' ';
    }
    return s;
}

std::string Forth::wordsListing() const
{
    if (flavour_.wordsAsEntries)
        return wordsEntries();
    std::string out(flavour_.wordsBegin);
    int column = 0;
    auto put = [&](std::string_view name) {
        out.append(name.data(), name.size());
        out += ' ';
        column += int(name.size()) + 1;
        if (flavour_.wordsWrapColumn > 0 && column > flavour_.wordsWrapColumn) {
            out += "\r\n";
            column = 0;
        }
    };
    for (std::size_t i = dict_.size(); i-- > kernelSize_;)
        put(dict_[i].name);
    forEachName(flavour_.kernelWords, put);
    if (!flavour_.laterWords.empty()) {
        out += "\r\n";
        column = 0;
        forEachName(flavour_.laterWords, put);
    }
    if (column > 0)
        out += flavour_.wordsEnd;  // ends a last line that the wrapping left open
    return out;
}

namespace {
std::string entryLine(Cell address, Cell link, Cell flags, std::string_view name)
{
    char head[96];
    std::snprintf(head, sizeof head, "Address: %08llX Link: %08llX Flags: %08llX Code: %08llX Name: ",
                  static_cast<unsigned long long>(address), static_cast<unsigned long long>(link),
                  static_cast<unsigned long long>(flags), static_cast<unsigned long long>(address + 8));
    std::string line(head);
    line.append(name.data(), name.size());
    line += '\n';
    return line;
}
}  // namespace

// One line per dictionary entry, newest first, each linked to the next one listed: the
// user's words in RAM, then the divider and the kernel in flash, whose last link is the
// erased flash's FFFFFFFF. Addresses and flags are made up; a host reads the names.
std::string Forth::wordsEntries() const
{
    constexpr Cell kRam = 0x20000400, kFlash = 0x00000400, kEntry = 0x20;
    constexpr Cell kUserFlags = 0x8000, kKernelFlags = 0;
    std::vector<std::string_view> kernel;
    kernel.push_back(flavour_.wordsDivider);
    forEachName(flavour_.kernelWords, [&kernel](std::string_view n) {
        if (!n.empty())
            kernel.push_back(n);
    });
    const auto kernelAddress = [&](std::size_t listed) { return kFlash + Cell(kernel.size() - 1 - listed) * kEntry; };
    std::string out(flavour_.wordsBegin);
    for (std::size_t i = dict_.size(); i-- > kernelSize_;) {
        const Cell address = kRam + Cell(i - kernelSize_) * kEntry;
        const Cell link = i > kernelSize_ ? address - kEntry : kernelAddress(0);
        out += entryLine(address, link, kUserFlags, dict_[i].name);
    }
    for (std::size_t j = 0; j < kernel.size(); ++j) {
        const Cell link = j + 1 < kernel.size() ? kernelAddress(j + 1) : Cell(0xFFFFFFFF);
        out += entryLine(kernelAddress(j), link, kKernelFlags, kernel[j]);
    }
    return out;
}

// ---- compiling ------------------------------------------------------------------------

void Forth::warnIfRedefined(const std::string& name)
{
    if (!flavour_.redefinedText.empty() && (find(name) || isKernelName(name)))
        print(fillTemplate(flavour_.redefinedText, *this, name));
}

void Forth::startDefinition(const std::string& name)
{
    checkNewName(name);
    warnIfRedefined(name);
    current_ = std::make_unique<Word>();
    current_->kind = Word::Colon;
    current_->name = name;
    current_->user = true;
    compiling_ = true;
    marks_.clear();
}

void Forth::endDefinition()
{
    if (!marks_.empty())
        fail(Fault::Structure, ";");
    compile({Instr::Exit});
    append(std::move(*current_));
    current_.reset();
    compiling_ = false;
}

void Forth::define(Word w)
{
    checkNewName(w.name);
    warnIfRedefined(w.name);
    w.user = true;
    append(std::move(w));
}

void Forth::compile(Instr i) { current_->code.push_back(i); }

std::size_t Forth::codeSize() const { return current_->code.size(); }

void Forth::patch(std::size_t at, std::size_t target) { current_->code[at].arg = Cell(target); }

void Forth::pushMark(Mark m, std::size_t at) { marks_.emplace_back(m, at); }

std::size_t Forth::popMark(Mark m)
{
    if (marks_.empty() || marks_.back().first != m)
        fail(Fault::Structure, token_);
    const std::size_t at = marks_.back().second;
    marks_.pop_back();
    return at;
}

std::size_t Forth::textIndex(std::string text)
{
    current_->texts.push_back(std::move(text));
    return current_->texts.size() - 1;
}

// ---- the shared words -----------------------------------------------------------------

namespace {

// ESP32Forth runs its control words outside a definition too: they lay down the branch
// at `here` and leave the address to be patched on the stack, as the real board shows.
void branchAtHere(Forth& f)
{
    f.here() += f.cellBytes();
    f.push(f.here());
    f.here() += f.cellBytes();
}

Cell flag(bool b) { return b ? -1 : 0; }

}  // namespace

void addCoreWords(Forth& f)
{
    using M = Forth::Mark;

    // Arithmetic and logic.
    f.addPrimitive("+", [](Forth& f) { Cell b = f.pop(); f.top() = f.wrap(f.top() + b); });
    f.addPrimitive("-", [](Forth& f) { Cell b = f.pop(); f.top() = f.wrap(f.top() - b); });
    f.addPrimitive("*", [](Forth& f) { Cell b = f.pop(); f.top() = f.wrap(f.top() * b); });
    f.addPrimitive("/", [](Forth& f) {
        Cell b = f.pop();
        Cell a = f.pop();
        if (b == 0)
            f.fail(Fault::Crash, "/");
        f.push(a / b);
    });
    f.addPrimitive("mod", [](Forth& f) {
        Cell b = f.pop();
        Cell a = f.pop();
        if (b == 0)
            f.fail(Fault::Crash, "mod");
        f.push(a % b);
    });
    f.addPrimitive("negate", [](Forth& f) { f.top() = f.wrap(-f.top()); });
    f.addPrimitive("abs", [](Forth& f) { f.top() = f.wrap(f.top() < 0 ? -f.top() : f.top()); });
    f.addPrimitive("min", [](Forth& f) { Cell b = f.pop(); if (b < f.top()) f.top() = b; });
    f.addPrimitive("max", [](Forth& f) { Cell b = f.pop(); if (b > f.top()) f.top() = b; });
    f.addPrimitive("1+", [](Forth& f) { f.top() = f.wrap(f.top() + 1); });
    f.addPrimitive("1-", [](Forth& f) { f.top() = f.wrap(f.top() - 1); });
    f.addPrimitive("2*", [](Forth& f) { f.top() = f.wrap(f.top() * 2); });
    f.addPrimitive("2/", [](Forth& f) { f.top() = f.top() >> 1; });
    f.addPrimitive("and", [](Forth& f) { Cell b = f.pop(); f.top() &= b; });
    f.addPrimitive("or", [](Forth& f) { Cell b = f.pop(); f.top() |= b; });
    f.addPrimitive("xor", [](Forth& f) { Cell b = f.pop(); f.top() ^= b; });
    f.addPrimitive("invert", [](Forth& f) { f.top() = ~f.top(); });
    f.addPrimitive("=", [](Forth& f) { Cell b = f.pop(); f.top() = flag(f.top() == b); });
    f.addPrimitive("<>", [](Forth& f) { Cell b = f.pop(); f.top() = flag(f.top() != b); });
    f.addPrimitive("<", [](Forth& f) { Cell b = f.pop(); f.top() = flag(f.top() < b); });
    f.addPrimitive(">", [](Forth& f) { Cell b = f.pop(); f.top() = flag(f.top() > b); });
    f.addPrimitive("0=", [](Forth& f) { f.top() = flag(f.top() == 0); });
    f.addPrimitive("0<", [](Forth& f) { f.top() = flag(f.top() < 0); });
    f.addPrimitive("true", [](Forth& f) { f.push(-1); });
    f.addPrimitive("false", [](Forth& f) { f.push(0); });

    // Stack.
    f.addPrimitive("dup", [](Forth& f) { Cell a = f.top(); f.push(a); });
    f.addPrimitive("drop", [](Forth& f) { f.pop(); });
    f.addPrimitive("swap", [](Forth& f) { Cell b = f.pop(); Cell a = f.pop(); f.push(b); f.push(a); });
    f.addPrimitive("over", [](Forth& f) { Cell b = f.pop(); Cell a = f.top(); f.push(b); f.push(a); });
    f.addPrimitive("rot", [](Forth& f) {
        Cell c = f.pop(); Cell b = f.pop(); Cell a = f.pop();
        f.push(b); f.push(c); f.push(a);
    });
    f.addPrimitive("nip", [](Forth& f) { Cell b = f.pop(); f.top() = b; });
    f.addPrimitive("tuck", [](Forth& f) { Cell b = f.pop(); Cell a = f.pop(); f.push(b); f.push(a); f.push(b); });
    f.addPrimitive("2dup", [](Forth& f) { Cell b = f.pop(); Cell a = f.pop(); f.push(a); f.push(b); f.push(a); f.push(b); });
    f.addPrimitive("2drop", [](Forth& f) { f.pop(); f.pop(); });
    f.addPrimitive(">r", [](Forth& f) { f.returnStack().push_back(f.pop()); });
    f.addPrimitive("r>", [](Forth& f) {
        if (f.returnStack().empty())
            f.fail(Fault::Underflow, "r>");
        f.push(f.returnStack().back());
        f.returnStack().pop_back();
    });
    f.addPrimitive("r@", [](Forth& f) {
        if (f.returnStack().empty())
            f.fail(Fault::Underflow, "r@");
        f.push(f.returnStack().back());
    });

    // Output.
    f.addPrimitive(".", [](Forth& f) { f.printNumber(f.pop()); });
    f.addPrimitive("u.", [](Forth& f) { f.printNumber(f.pop(), true); });
    f.addPrimitive("emit", [](Forth& f) { const char c = char(f.pop() & 0xFF); f.print({&c, 1}); });
    f.addPrimitive("cr", [](Forth& f) { f.print("\r\n"); });
    f.addPrimitive("space", [](Forth& f) { f.print(" "); });
    f.addPrimitive("spaces", [](Forth& f) {
        for (Cell n = f.pop(); n > 0; --n)
            f.print(" ");
    });
    f.addPrimitive("bl", [](Forth& f) { f.push(' '); });
    f.addPrimitive("type", [](Forth& f) {
        const Cell n = f.pop();
        f.print(f.bytesAt(f.pop(), n));
    });
    f.addPrimitive("hex", [](Forth& f) { f.setBase(16); });
    f.addPrimitive("decimal", [](Forth& f) { f.setBase(10); });
    f.addPrimitive("words", [](Forth& f) { f.print(f.wordsListing()); });
    f.addPrimitive("ms", [](Forth& f) {
        const Cell n = f.pop();
        if (n > 0)
            f.sleep(int(n > 3600000 ? 3600000 : n));
    });

    // Memory and defining words.
    f.addPrimitive("@", [](Forth& f) { f.top() = f.at(f.top()); });
    f.addPrimitive("!", [](Forth& f) { Cell a = f.pop(); Cell v = f.pop(); f.at(a) = v; });
    f.addPrimitive("+!", [](Forth& f) { Cell a = f.pop(); Cell v = f.pop(); f.at(a) = f.wrap(f.at(a) + v); });
    f.addPrimitive("here", [](Forth& f) { f.push(f.here()); });
    f.addPrimitive("allot", [](Forth& f) { f.here() += f.pop(); });
    f.addPrimitive(",", [](Forth& f) { Cell v = f.pop(); f.at(f.here()) = v; f.here() += f.cellBytes(); });
    f.addPrimitive("cells", [](Forth& f) { f.top() = f.wrap(f.top() * f.cellBytes()); });
    f.addPrimitive(":", [](Forth& f) { f.startDefinition(f.parseName()); });
    f.addPrimitive("constant", [](Forth& f) {
        Word w;
        w.kind = Word::Constant;
        w.name = f.parseName();
        f.checkNewName(w.name);
        w.value = f.pop();
        f.define(std::move(w));
    });
    f.addPrimitive("variable", [](Forth& f) {
        Word w;
        w.kind = Word::Data;
        w.name = f.parseName();
        w.value = f.here();
        f.define(std::move(w));
        f.at(f.here()) = 0;
        f.here() += f.cellBytes();
    });
    f.addPrimitive("create", [](Forth& f) {
        Word w;
        w.kind = Word::Data;
        w.name = f.parseName();
        w.value = f.here();
        f.define(std::move(w));
    });

    // Comments.
    f.addPrimitive("(", [](Forth& f) { f.parseUntil(')'); }, true);
    f.addPrimitive("\\", [](Forth& f) { f.parseUntil('\n'); }, true);

    // Compile-only words.
    f.addPrimitive(";", [](Forth& f) {
        if (f.compiling())
            f.endDefinition();
        else
            f.here() += f.cellBytes();
    }, true, true);
    f.addPrimitive("exit", [](Forth& f) {
        if (f.compiling())
            f.compile({Instr::Exit});
    }, true, true);
    f.addPrimitive(".\"", [](Forth& f) {
        std::string text = f.parseUntil('"');
        if (f.compiling())
            f.compile({Instr::Text, Cell(f.textIndex(std::move(text)))});
        else
            f.print(text);
    }, true, true);
    f.addPrimitive("if", [](Forth& f) {
        if (!f.compiling())
            return branchAtHere(f);
        f.pushMark(M::If, f.codeSize());
        f.compile({Instr::Branch0});
    }, true, true);
    f.addPrimitive("else", [](Forth& f) {
        if (!f.compiling()) {
            f.pop();
            return branchAtHere(f);
        }
        const std::size_t orig = f.popMark(M::If);
        f.pushMark(M::If, f.codeSize());
        f.compile({Instr::Branch});
        f.patch(orig, f.codeSize());
    }, true, true);
    f.addPrimitive("then", [](Forth& f) {
        if (!f.compiling())
            return void(f.pop());
        f.patch(f.popMark(M::If), f.codeSize());
    }, true, true);
    f.addPrimitive("begin", [](Forth& f) {
        if (!f.compiling())
            return f.push(f.here());
        f.pushMark(M::Begin, f.codeSize());
    }, true, true);
    f.addPrimitive("until", [](Forth& f) {
        if (!f.compiling()) {
            f.pop();
            f.here() += 2 * f.cellBytes();
            return;
        }
        f.compile({Instr::Branch0, Cell(f.popMark(M::Begin))});
    }, true, true);
    f.addPrimitive("again", [](Forth& f) {
        if (!f.compiling()) {
            f.pop();
            f.here() += 2 * f.cellBytes();
            return;
        }
        f.compile({Instr::Branch, Cell(f.popMark(M::Begin))});
    }, true, true);
    f.addPrimitive("while", [](Forth& f) {
        if (!f.compiling())
            return branchAtHere(f);
        const std::size_t begin = f.popMark(M::Begin);  // while sits on its begin
        f.pushMark(M::Begin, begin);
        f.pushMark(M::While, f.codeSize());
        f.compile({Instr::Branch0});
    }, true, true);
    f.addPrimitive("repeat", [](Forth& f) {
        if (!f.compiling()) {
            f.pop();
            f.pop();
            f.here() += 2 * f.cellBytes();
            return;
        }
        const std::size_t exitBranch = f.popMark(M::While);
        const std::size_t begin = f.popMark(M::Begin);
        f.compile({Instr::Branch, Cell(begin)});
        f.patch(exitBranch, f.codeSize());
    }, true, true);
    // n for ... next runs its body n times, r@ counting down from n-1 to 0.
    f.addPrimitive("for", [](Forth& f) {
        if (!f.compiling())
            return f.push(f.here());
        f.compile({Instr::For});
        f.pushMark(M::For, f.codeSize());
        f.compile({Instr::Branch});  // first to the test in next
    }, true, true);
    f.addPrimitive("next", [](Forth& f) {
        if (!f.compiling())
            return void(f.pop());
        const std::size_t branch = f.popMark(M::For);
        f.patch(branch, f.codeSize());
        f.compile({Instr::Next, Cell(branch + 1)});
    }, true, true);
}

}  // namespace boardsim

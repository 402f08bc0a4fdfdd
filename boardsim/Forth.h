// A small Forth: integers, a data and a return stack, colon definitions compiled to a
// list of instructions, constants, variables, if/else/then, begin/until/again/while/repeat,
// for/next. A line is interpreted in slices (run()), so that a long-running program lets
// the poll loop go on writing its output, and `ms` waits on a timer instead of sleeping.
#pragma once

#include "Flavour.h"

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace boardsim {

using Primitive = void (*)(Forth&);

class SdCard;
class TelnetServer;

// What the board's words reach outside the interpreter; null when the board has none.
struct Peripherals {
    SdCard* sd = nullptr;
    TelnetServer* telnet = nullptr;
};

struct Word;

struct Instr {
    enum Op : std::uint8_t { Call, Prim, Lit, Branch, Branch0, Text, For, Next, Do, Loop, Exit } op;
    Cell arg = 0;
    const Word* word = nullptr;
};

struct Word {
    enum Kind : std::uint8_t { Primitive, Colon, Constant, Data } kind = Colon;
    std::string name;
    boardsim::Primitive fn = nullptr;
    std::vector<Instr> code;
    std::vector<std::string> texts;  // strings of ." inside this definition
    Cell value = 0;                  // Constant: its value; Data: its address
    bool immediate = false;
    bool compileOnly = false;
    bool user = false;  // made on the board, so listed by words
};

// Thrown by primitives; the line stops and the board complains.
struct ForthFault {
    Fault fault;
    std::string word;
};

class Forth {
public:
    explicit Forth(const Flavour& flavour, Peripherals peripherals = {});

    const Flavour& flavour() const { return flavour_; }
    const Peripherals& peripherals() const { return peripherals_; }

    // Interpreting one received line.
    enum class Run { Finished, Yield, Sleep };
    void beginLine(std::string line);
    Run run(int budget);          // Yield: budget used up; Sleep: wait sleepMs()
    std::string takeOutput();     // what the line printed so far
    Fault fault() const { return fault_; }
    const std::string& faultWord() const { return faultWord_; }
    int sleepMs() const { return sleepMs_; }

    // Error recovery after a complaint: stacks emptied, open definition dropped.
    void abort();
    // The chip starts again: abort(), base decimal, RAM lost, the search order back to
    // its start.
    void reset();

    // State shown in replies.
    bool compiling() const { return compiling_; }
    int base() const { return base_; }
    const std::string& memory() const { return memory_; }
    std::string stackText() const;

    // For primitives.
    void addPrimitive(std::string name, Primitive fn, bool immediate = false,
                      bool compileOnly = false);
    void push(Cell v);
    Cell pop();
    Cell& top();
    const std::vector<Cell>& stack() const { return ds_; }
    // The index of the innermost do loop (0), the one around it (1), ...
    Cell loopIndex(std::size_t outer);
    Cell wrap(Cell v) const;
    Cell cellBytes() const { return flavour_.cellBits / 8; }
    void print(std::string_view bytes) { out_.append(bytes.data(), bytes.size()); }
    void printNumber(Cell v, bool asUnsigned = false);
    std::string parseName();
    std::string parseUntil(char delimiter);
    [[noreturn]] void fail(Fault f, std::string word = {});
    void setBase(int b) { base_ = b; }
    void setMemory(std::string m) { memory_ = std::move(m); }
    void sleep(int ms) { sleepMs_ = ms; }
    Cell& at(Cell address) { return memoryCells_[address]; }
    Cell& here() { return here_; }
    std::vector<Cell>& returnStack() { return rs_; }
    std::string wordsListing() const;

    // Strings in the board's memory (s" z" and the words that take them). A string
    // typed at the prompt lives until a few dozen later ones have reused its room, one
    // compiled into a definition as long as the RAM. Stored with a NUL after the text.
    Cell storeString(std::string_view text, bool compiled);
    std::string bytesAt(Cell address, Cell length) const;  // what is there of it
    std::string zstringAt(Cell address) const;             // up to the NUL

    // Vocabularies a word has put in the search order (ESP32Forth's `telnetd`).
    void select(std::string_view vocabulary) { selected_.insert(std::string(vocabulary)); }
    bool selected(std::string_view vocabulary) const { return selected_.count(std::string(vocabulary)) != 0; }

    // Compiling.
    enum class Mark { If, Begin, While, For, Do };
    void startDefinition(const std::string& name);
    void endDefinition();
    void define(Word w);  // constant, variable, create
    void compile(Instr i);
    std::size_t codeSize() const;
    void patch(std::size_t at, std::size_t target);
    void pushMark(Mark m, std::size_t at);
    std::size_t popMark(Mark m);  // Structure fault when the top is another mark
    std::size_t textIndex(std::string text);
    void checkNewName(const std::string& name) const;

private:
    const Word* find(const std::string& name) const;
    void append(Word w);
    void truncate(std::size_t size);
    bool isKernelName(const std::string& name) const;
    void warnIfRedefined(const std::string& name);
    std::string wordsEntries() const;
    bool parseNumber(const std::string& token, Cell& value) const;
    void interpretToken(const std::string& token);
    void execute(const Word* w);
    void step();

    const Flavour& flavour_;
    Peripherals peripherals_;
    std::deque<Word> dict_;  // deque: Word addresses stay valid as it grows
    std::size_t kernelSize_ = 0;
    std::unordered_map<std::string, std::size_t> index_;  // lower-cased name -> newest entry
    std::set<std::string> kernelNames_;  // lower-cased

    std::vector<Cell> ds_, rs_;
    struct Frame {
        const Word* word;
        std::size_t ip;
    };
    std::vector<Frame> calls_;

    std::string line_;
    std::size_t pos_ = 0;
    std::string token_;  // the word being interpreted, for complaints
    std::string out_;
    Fault fault_ = Fault::None;
    std::string faultWord_;
    int sleepMs_ = 0;

    bool compiling_ = false;
    std::unique_ptr<Word> current_;
    std::vector<std::pair<Mark, std::size_t>> marks_;

    int base_ = 10;
    std::string memory_ = "ram";
    Cell here_ = 0;
    std::map<Cell, Cell> memoryCells_;

    std::map<Cell, std::string> strings_;  // start address -> text and its NUL
    std::deque<Cell> transientStrings_;    // typed at the prompt, oldest first
    Cell stringHere_;
    std::set<std::string> selected_;
};

// The words every flavour shares.
void addCoreWords(Forth& f);

}  // namespace boardsim

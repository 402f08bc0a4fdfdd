#include "Flavour.h"

#include "Esp32Words.h"
#include "Forth.h"

namespace boardsim {
namespace {

// FlashForth's kernel words as `words` lists them on a fresh ATmega328, newest first.
constexpr std::string_view kAvrWords =
    "p2+ pad pc@ @p ddrb portb x! x@ hi unused d. ud. d> d< d= d0< d0= dinvert d2* d2/ d- d+ dabs "
    "?dnegate dnegate s>d rdrop endit next for in, inline repeat while again until begin then else if "
    "pfl xa> >xa x>r dump .s words >pr .id ms ticks r0 s0 latest state bl 2- ['] -@ ; :noname : ] [ "
    "does> postpone create cr [char] ihere ( char ' lit abort\" ?abort ?abort? abort prompt quit true "
    "false >dp dp> .st inlined immediate shb interpret 'source >in tiu tib ti# number? >number ud/mod "
    "ud* sign? digit? find immed? (f) c>n n>c @+ c@+ place cmove word parse \\ /string source user "
    "base hb hp task ulink rsave bin hex decimal . u.r u. sign #> #s # digit <# hold up min max "
    "?negate tuck nip / u*/mod u/ * u/mod um/mod um* 'key? 'key 'emit p++ p+ pc! p! p@ r>p !p>r !p u> "
    "u< > < = 0< 0= <> within +! 2/ 2* >body 2+ 1- 1+ negate invert xor or and - m+ + abs dup r@ r> "
    ">r rot over swap drop allot .\" ,\" s\" (s\" type accept 1 umax umin spaces space 2over 2swap "
    "2dup 2drop 2! 2@ cf, chars char+ cells cell+ aligned align cell c, , here dp ram eeprom flash >< "
    "rp@ sp! sp@ 2constant constant 2variable variable @ex execute key? key emit Fcy mtst scan skip "
    "n= rshift lshift mclr mset ic, i, operator iflush cwd wd- wd+ pause turnkey to is defer value "
    "fl+ fl- c! c@ @ a> ! >a literal int! ;i di ei ver warm empty rx0? rx0 tx0 busy idle exit";

// The PIC24 build has no AVR port constants.
constexpr std::string_view kPic24Words =
    "p2+ pad pc@ @p x! x@ hi unused d. ud. d> d< d= d0< d0= dinvert d2* d2/ d- d+ dabs ?dnegate "
    "dnegate s>d rdrop endit next for in, inline repeat while again until begin then else if pfl xa> "
    ">xa x>r dump .s words >pr .id ms ticks r0 s0 latest state bl 2- ['] -@ ; :noname : ] [ does> "
    "postpone create cr [char] ihere ( char ' lit abort\" ?abort ?abort? abort prompt quit true false "
    ">dp dp> .st inlined immediate shb interpret 'source >in tiu tib ti# number? >number ud/mod ud* "
    "sign? digit? find immed? (f) c>n n>c @+ c@+ place cmove word parse \\ /string source user base "
    "hb hp task ulink rsave bin hex decimal . u.r u. sign #> #s # digit <# hold up min max ?negate "
    "tuck nip / u*/mod u/ * u/mod um/mod um* 'key? 'key 'emit p++ p+ pc! p! p@ r>p !p>r !p u> u< > < "
    "= 0< 0= <> within +! 2/ 2* >body 2+ 1- 1+ negate invert xor or and - m+ + abs dup r@ r> >r rot "
    "over swap drop allot .\" ,\" s\" (s\" type accept 1 umax umin spaces space 2over 2swap 2dup "
    "2drop 2! 2@ cf, chars char+ cells cell+ aligned align cell c, , here dp ram eeprom flash >< rp@ "
    "sp! sp@ 2constant constant 2variable variable @ex execute key? key emit Fcy mtst scan skip n= "
    "rshift lshift mclr mset ic, i, operator iflush cwd wd- wd+ pause turnkey to is defer value fl+ "
    "fl- c! c@ @ a> ! >a literal int! ;i di ei ver warm empty rx0? rx0 tx0 busy idle exit";

// The first names are those a real board lists; the rest stand for its core vocabulary.
// The two empty names after "login" are what the board shows as three blanks.
constexpr std::string_view kEsp32Words =
    "FORTH telnetd registers webui login   web-interface httpd ok LED OUTPUT INPUT HIGH LOW tone freq "
    "duty adc pin default-key? default-key default-type visual set-title page at-xy normal bg fg ansi "
    "editor list l n p r t wipe copy save load flush update empty-buffers buffer block block-fid use "
    "open-blocks internals graphics Wire WiFi SD SD_MMC SPIFFS ledc Serial sockets Bluetooth rtos ESP "
    "oled camera timers interrupts spi rmt ms-ticks terminate forget include included required needs "
    "file-exists? dump see .s order vlist marker does> c, cell+ aligned align c@ c! 2@ 2! do ?do loop "
    "+loop i j leave unloop recurse s\" type .r base ?dup -rot /mod */ */mod 0<> u< u> lshift rshift "
    "key key? accept evaluate execute ' ['] postpone immediate literal state [ ] depth sp@ sp! rp@ "
    "rp! abort quit bye ms words : ; constant variable create allot , here cells @ ! +! if else then "
    "begin until again while repeat for next exit .\" ( \\ emit cr space spaces bl . u. hex decimal "
    "dup drop swap over rot nip tuck 2dup 2drop >r r> r@ + - * / mod = <> < > 0= 0< and or xor invert "
    "negate abs min max 1+ 1- 2* 2/ true false z\" SDbegin SDdir SDreadF SDwriteF SDappendF SDdeleteF "
    "S>Zcrlf";

void addFlashForthWords(Forth& f)
{
    f.addPrimitive("bin", [](Forth& f) { f.setBase(2); });
    f.addPrimitive("ram", [](Forth& f) { f.setMemory("ram"); });
    f.addPrimitive("eeprom", [](Forth& f) { f.setMemory("eeprom"); });
    f.addPrimitive("flash", [](Forth& f) { f.setMemory("flash"); });
}

// SCAMP2 programs colour their output and move the cursor; these words give a host
// something to render (or to filter) without typing escape sequences by hand.
void addScamp2Words(Forth& f)
{
    addFlashForthWords(f);
    f.addPrimitive("bell", [](Forth& f) { f.print("\x07"); });
    f.addPrimitive("page", [](Forth& f) { f.print("\x1b[2J\x1b[H"); });
    f.addPrimitive("colours", [](Forth& f) {
        f.print("\x1b[31mred\x1b[0m \x1b[32mgreen\x1b[0m \x1b[33myellow\x1b[0m \x1b[34mblue\x1b[0m ");
    });
    f.addPrimitive("demo", [](Forth& f) {
        f.print("\x1b[2J\x1b[H\x1b[?25l\x1b[1mSCAMP2\x1b[0m\x1b[10;5H"
                "\x1b[31mred \x1b[32mgreen \x1b[34mblue\x1b[0m\x07\x1b[?25h");
    });
}

// Mecrisp-Stellaris lists its kernel after the divider entry; the recorded list begins with
// these two names, the rest stands for its core vocabulary.
constexpr std::string_view kMecrispWords =
    "2dup 2drop 2swap 2over swap drop dup over rot nip tuck ?dup pick depth >r r> r@ + - * / mod "
    "/mod negate abs min max 1+ 1- 2* 2/ lshift rshift and or xor invert = <> < > u< u> 0= 0<> 0< "
    "true false . u. .s emit key key? cr space spaces bl type .\" hex decimal base words ms @ ! +! "
    "c@ c! here allot , c, align cells cell+ : ; constant variable create does> immediate ( \\ "
    "exit if else then begin until again while repeat do ?do loop +loop i j leave unloop";

// The board prints LF alone for its line ends; a division by zero is no error on the Cortex-M
// (its divide instruction gives 0); `.s` shows the depth, the cells below the top, the top.
void addMecrispWords(Forth& f)
{
    using M = Forth::Mark;
    f.addPrimitive("cr", [](Forth& f) { f.print("\n"); });
    f.addPrimitive("/", [](Forth& f) {
        Cell b = f.pop();
        Cell a = f.pop();
        f.push(b == 0 ? 0 : a / b);
    });
    f.addPrimitive("mod", [](Forth& f) {
        Cell b = f.pop();
        Cell a = f.pop();
        f.push(b == 0 ? a : a % b);
    });
    f.addPrimitive(".s", [](Forth& f) {
        const std::vector<Cell>& s = f.stack();
        f.print("Stack: [");
        f.printNumber(Cell(s.size()));
        f.print("] ");
        for (std::size_t i = 0; i + 1 < s.size(); ++i)
            f.printNumber(s[i]);
        f.print(" TOS: ");
        f.printNumber(s.empty() ? 0 : s.back());
        f.print(" *>\n");
    });
    // limit start do ... loop: i runs from start up to limit - 1, at least once.
    f.addPrimitive("do", [](Forth& f) {
        f.compile({Instr::Do});
        f.pushMark(M::Do, f.codeSize());
    }, true, true);
    f.addPrimitive("loop", [](Forth& f) { f.compile({Instr::Loop, Cell(f.popMark(M::Do))}); }, true, true);
    f.addPrimitive("i", [](Forth& f) { f.push(f.loopIndex(0)); });
    f.addPrimitive("j", [](Forth& f) { f.push(f.loopIndex(1)); });
}

constexpr std::string_view kFlashForthOk = " ok<{base},{mem}> \r\n";
constexpr std::string_view kEsp32Ok = " ok\r\n{stack}--> ";
constexpr std::string_view kEsp32Banner =
    "ESP32forth v7.0.8.1 - rev 8f1c3a7e\r\n"
    "ESP32-D0WD    240 MHz   2 cores   4194304 bytes flash\r\n"
    "     System Heap: 186480 free + 116624 used = 303104 total (61% free)\r\n"
    "                  110580 biggest free block\r\n"
    "  Forth dictionary: 81676 free + 24048 used = 105724 total (77% free)\r\n"
    "3 x Forth stacks: 2048 bytes each\r\n"
    " ok\r\n--> ";

const Flavour kFlavours[] = {
    {
        // FlashForth 5's ATmega build keeps 64 received bytes (RX0_BUF_SIZE) and uses no
        // flow control by default.
        "arduino", 16, 0x0200, 0x0600, 64, 64,
        " ",
        kFlashForthOk, "\r\n", false,
        "{word} ?\x15\r\n", " COMPILE ONLY\x15\r\n", " ALREADY DEFINED\r\n",
        " STACK UNDERFLOW\x15\r\n", " STACK OVERFLOW\x15\r\n", " UNSTRUCTURED\x15\r\n",
        CompileOnlyRule::Refuse, true, Fault::AlreadyDefined,
        "{cause} FlashForth 5 ATmega328 05.03.2026\r\n\r\n", 'P', 'M', "", true,
        "\r\n", kAvrWords, "marker", 0, "",
        addFlashForthWords,
        "", false, "",
    },
    {
        // Its PIC24 builds keep 32 (RX1_BUF_SIZE).
        "scamp2", 16, 0x0800, 0x1800, 64, 32,
        " ",
        kFlashForthOk, "\r\n", false,
        "{word} ?\x15\r\n", " COMPILE ONLY\x15\r\n", " ALREADY DEFINED\r\n",
        " STACK UNDERFLOW\x15\r\n", " STACK OVERFLOW\x15\r\n", " UNSTRUCTURED\x15\r\n",
        CompileOnlyRule::Refuse, true, Fault::AlreadyDefined,
        "{cause} FlashForth 5 PIC24 05.03.2026\r\n\r\n", 'P', 'M', "", true,
        "\r\n", kPic24Words, "colours demo page bell marker", 0, "",
        addScamp2Words,
        "", false, "",
    },
    {
        // dataStart makes `if` typed on a fresh board leave the address the real one shows.
        // The ESP32's serial driver buffers far more than a line; never full here.
        "esp32", 32, 134499284, 0x3FFB0000, 256, 0,
        "\r\n",
        kEsp32Ok, kEsp32Ok, true,
        "\r\nERROR: {word} NOT FOUND!\r\n ERROR \r\n", "", "",
        "\r\nERROR: STACK UNDERFLOW\r\n ERROR \r\n", "\r\nERROR: STACK OVERFLOW\r\n ERROR \r\n",
        "\r\nERROR: UNBALANCED CONTROL STRUCTURE\r\n ERROR \r\n",
        CompileOnlyRule::RunImmediate, false, Fault::Unknown,
        kEsp32Banner, 0, 0,
        "Guru Meditation Error: Core  1 panic'ed (IntegerDivideByZero). Exception was unhandled.\r\n"
        "\r\nRebooting...\r\n",
        false,
        "", kEsp32Words, "", 70, "\r\n",
        addEsp32Words,
        "", false, "",
    },
    {
        // Polling its UART, the chip keeps the one byte that the USART's data register
        // holds while it is busy; the next ones overrun it and are lost.
        "mecrisp", 32, 0x20000800, 0x20004000, 64, 1,
        " ",
        " ok.\n", " ok.\n", false,
        "{word} not found.\n", "{word} is compile-only.\n", "",
        "Stack underflow\n", "Stack overflow\n", "Unbalanced control structure\n",
        CompileOnlyRule::Refuse, false, Fault::Unknown,
        "Mecrisp-Stellaris 2.6.5 for STM32F103 by korvex-boardsim\n", 0, 0, "", false,
        "\n", kMecrispWords, "", 0, "",
        addMecrispWords,
        "Redefine {word}. ", true, "--- Mecrisp-Stellaris 2.6.5 ---",
    },
};

char baseMarker(int base)
{
    switch (base) {
    case 10: return '#';
    case 16: return '$';
    case 2: return '%';
    default: return '?';
    }
}

}  // namespace

const Flavour* findFlavour(std::string_view name)
{
    for (const Flavour& f : kFlavours)
        if (f.name == name)
            return &f;
    return nullptr;
}

std::string flavourNames()
{
    std::string names;
    for (const Flavour& f : kFlavours) {
        if (!names.empty())
            names += '|';
        names += f.name;
    }
    return names;
}

std::string fillTemplate(std::string_view tmpl, const Forth& forth, std::string_view word, char cause)
{
    std::string out;
    out.reserve(tmpl.size() + word.size());
    for (std::size_t i = 0; i < tmpl.size();) {
        if (tmpl[i] == '{') {
            const std::size_t close = tmpl.find('}', i);
            if (close != std::string_view::npos) {
                const std::string_view key = tmpl.substr(i + 1, close - i - 1);
                bool known = true;
                if (key == "base")
                    out += baseMarker(forth.base());
                else if (key == "mem")
                    out += forth.memory();
                else if (key == "stack")
                    out += forth.stackText();
                else if (key == "word")
                    out.append(word.data(), word.size());
                else if (key == "cause")
                    out += cause;
                else
                    known = false;
                if (known) {
                    i = close + 1;
                    continue;
                }
            }
        }
        out += tmpl[i++];
    }
    return out;
}

}  // namespace boardsim

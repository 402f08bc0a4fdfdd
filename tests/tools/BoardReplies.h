#pragma once
// Replies of real boards to `words`, as recorded (see the transcripts of the boards).
#include <QByteArray>

// FlashForth 5 on a fresh ATmega328, answering "words" CR: the echo (the CR echoed as
// a blank), the kernel's words over several lines, the prompt.
inline QByteArray flashForthWordsReply()
{
    return QByteArray(
    "words \r\np2+ pad pc@ @p ddrb portb x! x@ hi unused d. ud. d> d< d= d0< d0= dinvert d2* d2"
    "/ d- d+ dabs ?dnegate dnegate s>d rdrop endit next for in, inline repeat while again until"
    " begin then else if pfl xa> >xa x>r dump .s words >pr .id ms ticks r0 s0 latest state bl 2"
    "- ['] -@ ; :noname : ] [ does> postpone create cr [char] ihere ( char ' lit abort\" ?abort"
    " ?abort? abort prompt quit true false >dp dp> .st inlined immediate shb interpret 'source "
    ">in tiu tib ti# number? >number ud/mod ud* sign? digit? find immed? (f) c>n n>c @+ c@+ pla"
    "ce cmove word parse \\ /string source user base hb hp task ulink rsave bin hex decimal . u"
    ".r u. sign #> #s # digit <# hold up min max ?negate tuck nip / u*/mod u/ * u/mod um/mod um"
    "* 'key? 'key 'emit p++ p+ pc! p! p@ r>p !p>r !p u> u< > < = 0< 0= <> within +! 2/ 2* >body"
    " 2+ 1- 1+ negate invert xor or and - m+ + abs dup r@ r> >r rot over swap drop allot .\" ,\""
    " s\" (s\" type accept 1 umax umin spaces space 2over 2swap 2dup 2drop 2! 2@ cf, chars char"
    "+ cells cell+ aligned align cell c, , here dp ram eeprom flash >< rp@ sp! sp@ 2constant co"
    "nstant 2variable variable @ex execute key? key emit Fcy mtst scan skip n= rshift lshift mc"
    "lr mset ic, i, operator iflush cwd wd- wd+ pause turnkey to is defer value fl+ fl- c! c@ @"
    " a> ! >a literal int! ;i di ei ver warm empty rx0? rx0 tx0 busy idle exit \r\nmarker  ok<#"
    ",ram> \r\n"    );
}

// ESP32Forth answering "words " CR: the echo with its CR LF, lines of words each ended
// by a blank and CR LF (three blanks after "login" where the board lists an empty
// name), " ok", CR LF and the prompt with its blank.
inline QByteArray esp32WordsReply()
{
    return QByteArray("words \r\n"
                      "FORTH telnetd registers webui login   web-interface httpd ok LED OUTPUT \r\n"
                      "INPUT HIGH LOW tone freq duty adc pin default-key? default-key \r\n"
                      "dup drop swap over rot nip tuck 2dup 2drop >r r> r@ + - * / mod = <> \r\n"
                      " ok\r\n--> ");
}

// Mecrisp-Stellaris answering "words" CR: the echo (the CR echoed as a blank), then one
// entry a line ended by LF, newest first (the user's x as recorded), the divider entry,
// the kernel's words from 2dup and 2drop on, then " ok." and LF.
inline QByteArray mecrispWordsReply()
{
    return QByteArray("words \n"
                      "Address: 00115800 Link: 001157D8 Flags: 00008000 Code: 00115808 Name: x\n"
                      "Address: 001157D8 Link: 001157B0 Flags: 00000000 Code: 001157E4 Name: sq\n"
                      "Address: 001157B0 Link: 00115790 Flags: 00000000 Code: 001157E0 Name: --- Mecrisp-Stellaris 2.6.5 ---\n"
                      "Address: 00115790 Link: 00115770 Flags: 00000000 Code: 0011579C Name: 2dup\n"
                      "Address: 00115770 Link: 00115750 Flags: 00000000 Code: 0011577C Name: 2drop\n"
                      "Address: 00115750 Link: 00115730 Flags: 00000000 Code: 0011575C Name: .\"\n"
                      "Address: 00115730 Link: FFFFFFFF Flags: 00000000 Code: 0011573C Name: Name:\n"
                      " ok.\n");
}

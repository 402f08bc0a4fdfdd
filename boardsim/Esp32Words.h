// ESP32Forth's own words beyond the shared core: strings, the SD card, Wi-Fi and Telnet.
#pragma once

namespace boardsim {

class Forth;
void addEsp32Words(Forth& f);

}  // namespace boardsim

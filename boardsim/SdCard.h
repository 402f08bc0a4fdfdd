// The SD card of the ESP32 board: a folder on this machine stands for it. Files are
// named as the board's words get them ("/NAME.TXT"); a name can only reach a file
// directly inside that folder, never a path outside it (no "..", no sub-folders, no
// symbolic links followed).
#pragma once

#include <string>
#include <string_view>

namespace boardsim {

class SdCard {
public:
    // folder: empty when the slot is empty.
    explicit SdCard(std::string folder) : folder_(std::move(folder)) {}
    ~SdCard() { eject(); }
    SdCard(const SdCard&) = delete;
    SdCard& operator=(const SdCard&) = delete;

    // Mounts the card: false when there is no folder to stand for it.
    bool begin();
    // The board reset: the card must be begun again.
    void eject();
    bool mounted() const { return dirFd_ >= 0; }

    // Each answers the board's text for what went wrong in `why` when it fails.
    bool list(std::string& out, std::string& why) const;  // "NAME SIZE" CR LF lines, sorted
    bool read(std::string_view name, std::string& data, std::string& why) const;
    bool write(std::string_view name, std::string_view data, bool append, std::string& why);
    bool remove(std::string_view name, std::string& why);

private:
    // The file name inside the folder, or false (with why) when the name is refused.
    bool fileName(std::string_view name, std::string& file, std::string& why) const;

    std::string folder_;
    int dirFd_ = -1;
};

}  // namespace boardsim

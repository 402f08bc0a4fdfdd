// The ESP32 board's Telnet server, on the loopback interface: one client at a time (the
// next waits in the listen queue), the board's dialogue both ways. Plain by default, as
// the board's own server is: bytes pass untouched, nothing is negotiated. Negotiating,
// it asks the client for its terminal type (and offers to echo and to suppress go-ahead),
// answers the client's requests, and takes Telnet commands out of the data.
#pragma once

#include "Output.h"

#include <bitset>
#include <memory>
#include <string>
#include <string_view>

namespace boardsim {

struct TelnetSettings {
    int port = 0;            // 0: the system picks a free port
    bool negotiate = false;
    bool atStart = false;    // listening from power-on, as if `telnetd 552 server` had run
    std::string readyFile;   // gets the port number each time the server listens
    std::string ttypeFile;   // gets the terminal type a client reports
    std::string record;      // every byte received from clients, as it came
};

class TelnetServer {
public:
    explicit TelnetServer(TelnetSettings settings);
    ~TelnetServer();
    TelnetServer(const TelnetServer&) = delete;
    TelnetServer& operator=(const TelnetServer&) = delete;

    // Opens the record file; false with why.
    bool open(std::string& error);
    // Starts listening (a second call keeps the same socket). The port stays the same
    // for the simulator's life once picked.
    bool listen(std::string& error);
    // The board was reset: client and server are gone (and come back at once when the
    // server is part of the board's start).
    void boardReset();
    bool listening() const { return listenFd_ >= 0; }
    int port() const { return port_; }
    const TelnetSettings& settings() const { return settings_; }

    // For the poll loop: the listening socket while nobody is connected, the client.
    int acceptFd() const { return clientFd_ < 0 ? listenFd_ : -1; }
    int clientFd() const { return clientFd_; }
    bool wantsWrite() const { return client_ && client_->wantsPollOut(); }
    void accept();
    // Data for the board from the client; false when the client has gone.
    bool readClient(std::string& data);
    void flush();

    // The board's output, to the client if one is connected.
    void send(std::string_view bytes);

private:
    void stop();
    void dropClient();
    void sendCommand(unsigned char command, unsigned char option);
    void takeIn(std::string_view bytes, std::string& data);
    void onCommand(unsigned char command, unsigned char option);
    void onSubnegotiation(const std::string& sb);

    TelnetSettings settings_;
    int listenFd_ = -1;
    int port_ = 0;
    int clientFd_ = -1;
    int recordFd_ = -1;
    std::unique_ptr<Output> client_;

    // Negotiation with the present client.
    enum class In { Data, Iac, Option, Sb, SbIac } in_ = In::Data;
    unsigned char pendingCommand_ = 0;
    std::string sb_;
    bool lastWasCr_ = false;
    bool askedType_ = false;
    bool echoOn_ = false;
    bool sgaOn_ = false;
    std::bitset<256> refusedWill_, refusedDo_;  // answered once per connection
};

}  // namespace boardsim

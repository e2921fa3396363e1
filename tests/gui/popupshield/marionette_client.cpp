#include "tests/gui/popupshield/marionette_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace shieldtest {

std::unique_ptr<MarionetteClient> MarionetteClient::Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<MarionetteClient> client(new MarionetteClient(fd));
  if (client->ReadPacket().find("marionetteProtocol") == std::string::npos) return nullptr;
  return client;
}

MarionetteClient::~MarionetteClient() { ::close(fd_); }

// A packet is its length in decimal, a colon and that many bytes of JSON.
std::string MarionetteClient::ReadPacket() {
  std::string length;
  char c = 0;
  while (true) {
    pollfd fd{fd_, POLLIN, 0};
    if (::poll(&fd, 1, 60000) <= 0 || ::recv(fd_, &c, 1, 0) != 1) return {};
    if (c == ':') break;
    length += c;
  }
  std::string packet(static_cast<size_t>(std::stoul(length)), '\0');
  size_t done = 0;
  while (done < packet.size()) {
    pollfd fd{fd_, POLLIN, 0};
    if (::poll(&fd, 1, 60000) <= 0) return {};
    const ssize_t n = ::recv(fd_, packet.data() + done, packet.size() - done, 0);
    if (n <= 0) return {};
    done += static_cast<size_t>(n);
  }
  return packet;
}

std::string MarionetteClient::Command(const std::string& name, const std::string& parametersJson) {
  const std::string body =
      "[0," + std::to_string(nextId_++) + "," + JsonString(name) + "," + parametersJson + "]";
  const std::string packet = std::to_string(body.size()) + ":" + body;
  if (::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(packet.size())) {
    return {};
  }
  return ReadPacket();
}

bool MarionetteClient::Succeeded(const std::string& reply) {
  // [1,<id>,null,<result>]
  const size_t second = reply.find(',', reply.find(',') + 1);
  return second != std::string::npos && reply.compare(second + 1, 4, "null") == 0;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace shieldtest

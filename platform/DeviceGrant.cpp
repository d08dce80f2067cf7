#include "platform/DeviceGrant.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/SystemError.h"

extern char** environ;

namespace ornavel {
namespace {

// The exit status pkexec gives when the user dismissed the authentication dialog.
constexpr int kPkexecDismissed = 126;

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// What the helper (or pkexec, which may say it in two lines) wrote on its error output, without
// the blank lines around it.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of("\n ");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of("\n ") - first + 1);
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // What a helper says is a line or two; more is not a message.
    if (text.size() < 64 * 1024) text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The descriptor is what was asked for: a block device, the one path names, open read-only.
bool IsGrantFor(int fd, const std::string& path, dev_t& device) {
  struct stat opened {
  }, named{};
  if (fstat(fd, &opened) != 0 || !S_ISBLK(opened.st_mode)) return false;
  if (stat(path.c_str(), &named) != 0 || !S_ISBLK(named.st_mode)) return false;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) return false;
  device = opened.st_rdev;
  return opened.st_rdev == named.st_rdev;
}

}  // namespace

CDeviceGrant::CDeviceGrant(CDeviceGrant&& other) noexcept
    : Path(std::move(other.Path)), Fd(other.Fd), Device(other.Device) {
  other.Fd = -1;
}

CDeviceGrant& CDeviceGrant::operator=(CDeviceGrant&& other) noexcept {
  if (this != &other) {
    CloseIfOpen(Fd);
    Path = std::move(other.Path);
    Fd = other.Fd;
    Device = other.Device;
    other.Fd = -1;
  }
  return *this;
}

CDeviceGrant::~CDeviceGrant() {
  CloseIfOpen(Fd);
}

bool CDeviceGrant::Covers(const std::string& path) const {
  struct stat st {};
  return Fd >= 0 && stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == Device;
}

int CDeviceGrant::Duplicate() const {
  const int copy = fcntl(Fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) SetLastSystemErrorFromErrno();
  return copy;
}

bool SendDescriptor(int socket, int fd) {
  char byte = 'F';
  iovec payload{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &payload;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
  ssize_t sent;
  do {
    sent = sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == 1;
}

int ReceiveDescriptor(int socket) {
  char byte = 0;
  iovec payload{&byte, 1};
  // Room for more than one, so that extra descriptors are received and closed, not leaked.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)] = {};
  msghdr message{};
  message.msg_iov = &payload;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return -1;
  int fd = -1;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int received = -1;
      std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
      if (fd < 0)
        fd = received;
      else
        close(received);
    }
  }
  if (message.msg_flags & MSG_CTRUNC) CloseIfOpen(fd);
  return fd;
}

SHelperCommand DefaultHelperCommand() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  fs::path helper = self.parent_path().parent_path() / "libexec/ornavel/ornavel-open-device";
  if (ec || !fs::exists(helper, ec)) helper = ORNAVEL_DEVICE_HELPER;
  return {{"pkexec"}, helper.string()};
}

std::optional<CDeviceGrant> RequestDeviceGrant(const std::string& path, std::string& why,
                                               const SHelperCommand& command) {
  int channel[2] = {-1, -1};
  int errors[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0 ||
      pipe2(errors, O_CLOEXEC) != 0) {
    why = "Cannot start the device helper: " + std::string(std::strerror(errno));
    for (int* fd : {&channel[0], &channel[1], &errors[0], &errors[1]})
      CloseIfOpen(*fd);
    return std::nullopt;
  }
  // The helper answers on its standard output and explains on its standard error: pkexec passes
  // only those three descriptors on to the program it runs.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  std::vector<std::string> words = command.Launcher;
  words.push_back(command.Helper);
  words.push_back(path);
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  CloseIfOpen(channel[1]);
  CloseIfOpen(errors[1]);
  if (spawned != 0) {
    why = "Cannot run " + words[0] + ": " + std::strerror(spawned);
    if (spawned == ENOENT && !command.Launcher.empty())
      why += ". Install the package that provides " + command.Launcher[0] + " (pkexec).";
    CloseIfOpen(channel[0]);
    CloseIfOpen(errors[0]);
    return std::nullopt;
  }
  int fd = ReceiveDescriptor(channel[0]);
  CloseIfOpen(channel[0]);
  const std::string said = Trimmed(ReadAll(errors[0]));
  CloseIfOpen(errors[0]);
  const int status = WaitFor(pid);

  dev_t device = 0;
  if (fd >= 0 && status == 0 && IsGrantFor(fd, path, device)) return CDeviceGrant(path, fd, device);
  CloseIfOpen(fd);
  if (status == kPkexecDismissed && !command.Launcher.empty())
    why = "The authentication was dismissed.";
  else if (!said.empty())
    why = said;
  else if (status == 0)
    why = "The device helper did not hand over a read-only descriptor for " + path + ".";
  else
    why = "The device helper ended with status " + std::to_string(status) + ".";
  return std::nullopt;
}

}  // namespace ornavel

// Process services: the caller's shell commands, direct starts of the
// compression programs, environment look-up and the machine description.
#include "runtime/system_services.hpp"

#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/file.h>
#include <tarvesse/log.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace trv {
namespace {

// The status of a finished command, as trv_system reports it.
int status_of(int wait_status, const char* command)
{
  if (WIFEXITED(wait_status)) {
    const int code = WEXITSTATUS(wait_status);
    if (code != 0)
      trv_logerror("trv_system", TRV_TARVESSE_ERROR, "System command failed with code %d: %s", code, command);
    return code;
  }
  if (WIFSIGNALED(wait_status)) {
    trv_logerror("trv_system", TRV_TARVESSE_ERROR, "System command failed with signal %d: %s", WTERMSIG(wait_status),
                 command);
    return 1;
  }
  return 0;
}

int could_not_run(int result)
{
  trv_logerror("trv_system", TRV_TARVESSE_ERROR, "Could not run system command (probable fork failure)");
  return result;
}

}  // namespace

int report_failed_command(int code, std::string_view display)
{
  const std::string command(display);
  return status_of(code << 8, command.c_str());
}

int run_program(const std::vector<std::string>& argv, const std::string& output_path, std::string_view display)
{
  const std::string command(display);
  std::string fsname;
  if (flag_of([&] { fsname = filesystem_name(output_path); })) return 1;
  const int fd = ::open(fsname.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    trv_logerror("trv_system", TRV_IO_ERROR, "Cannot open file %s: %s", output_path.c_str(), g_strerror(err));
    return 1;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
  pid_t pid = 0;
  const int spawn_error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fd);
  // A program that cannot be found or executed reports as the shell would.
  if (spawn_error == ENOENT) return status_of(127 << 8, command.c_str());
  if (spawn_error == EACCES || spawn_error == ENOEXEC) return status_of(126 << 8, command.c_str());
  if (spawn_error != 0) return could_not_run(-1);

  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) return could_not_run(-1);
  }
  return status_of(wait_status, command.c_str());
}

std::string mygetenv_(std::string_view name)
{
  const std::string variable(name);
  const char* value = g_getenv(variable.c_str());
  return value ? value : "";
}

}  // namespace trv

extern "C" {

void trv_system(const char* command, const char* output_name, int* status)
{
  const char* cmd = command ? command : "";
  std::fflush(stdout);
  // The command is the caller's and runs through the shell; the output file
  // is opened here and handed over as standard output, so its name never
  // reaches the shell.
  if (output_name && *output_name) {
    const int s = trv::run_program({"/bin/sh", "-c", cmd}, output_name, cmd);
    if (status) *status = s;
    return;
  }
  const int result = std::system(cmd);
  const int s = result < 0 ? trv::could_not_run(result) : trv::status_of(result, cmd);
  if (status) *status = s;
}

char* trv_uname(void)
{
  struct utsname buf;
  if (::uname(&buf) != 0) return g_strdup("unknown machine type");
  return g_strdup_printf("%s %s %s %s", buf.sysname, buf.nodename, buf.release, buf.machine);
}

}  // extern "C"

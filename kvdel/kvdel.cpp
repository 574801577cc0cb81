// kvdel: the installation exit that deletes, from a target directory, the files a list names.
//
//   kvdel TARGET-DIRECTORY LIST-FILE
//
// Always ends with 0: the installation host takes nothing from this exit but its completion.
#include <cstdio>
#include <cstring>

#include "kvdel/delfile.h"

namespace {

// Copies an argument into a buffer of kDelPathBuffer bytes; false when it does not fit (an
// argument is never cut into another name).
bool CopyArgument(const char* argument, char* buffer) {
  std::size_t n = std::strlen(argument);
  if (n >= static_cast<std::size_t>(kDelPathBuffer)) return false;
  std::memcpy(buffer, argument, n + 1);
  return true;
}

// Letters a to z in upper case, as the host's OS/2 names were spelt.
void UpperCase(char* text) {
  for (; *text; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: kvdel TARGET-DIRECTORY LIST-FILE\n", stderr);
    return 0;
  }
  char directory[kDelPathBuffer];
  char listPath[kDelPathBuffer];
  if (!CopyArgument(argv[1], directory) || !CopyArgument(argv[2], listPath)) {
    std::fprintf(stderr, "kvdel: an argument is longer than %d characters, nothing deleted\n",
                 kDelPathBuffer - 1);
    return 0;
  }
  std::size_t n = std::strlen(directory);
  if (n > 0 && directory[n - 1] == '\\') directory[n - 1] = '\0';
  UpperCase(directory);
  UpperCase(listPath);

  Delete_Files_In_List(directory, listPath);
  return 0;
}

// Demangled names, and the current stack as the names of its functions.
#include "vorn/rt/symbols.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn::rt {
namespace {

// The function around `address` in the symbol table of the ELF file at
// `path` whose image starts at `base`: found by reading the file, since an
// executable exports few of its symbols dynamically. Empty when not found.
std::string symtab_lookup(const char* path, std::uintptr_t base, std::uintptr_t address) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st;
  void* map = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(sizeof(Elf64_Ehdr)))
    map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return {};
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  const auto* bytes = static_cast<const unsigned char*>(map);
  const auto inside = [&](std::uint64_t offset, std::uint64_t len) {
    return offset <= size && len <= size - offset;
  };
  std::string found;
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(bytes);
  if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == ELFCLASS64 &&
      eh->e_shentsize == sizeof(Elf64_Shdr) &&
      inside(eh->e_shoff, std::uint64_t{eh->e_shnum} * sizeof(Elf64_Shdr))) {
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes + eh->e_shoff);
    // Position-independent images are linked at 0; others at their address.
    const std::uintptr_t bias = eh->e_type == ET_DYN ? base : 0;
    const std::uintptr_t target = address - bias;
    for (unsigned i = 0; i < eh->e_shnum && found.empty(); ++i) {
      const Elf64_Shdr& sh = sections[i];
      if (sh.sh_type != SHT_SYMTAB || sh.sh_link >= eh->e_shnum) continue;
      const Elf64_Shdr& strtab = sections[sh.sh_link];
      if (!inside(sh.sh_offset, sh.sh_size) || !inside(strtab.sh_offset, strtab.sh_size)) continue;
      const auto* syms = reinterpret_cast<const Elf64_Sym*>(bytes + sh.sh_offset);
      const std::size_t count = sh.sh_size / sizeof(Elf64_Sym);
      for (std::size_t k = 0; k < count; ++k) {
        const Elf64_Sym& sym = syms[k];
        if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_name >= strtab.sh_size) continue;
        if (target < sym.st_value || target - sym.st_value >= (sym.st_size ? sym.st_size : 1)) continue;
        const char* name = reinterpret_cast<const char*>(bytes + strtab.sh_offset + sym.st_name);
        found.assign(name, ::strnlen(name, strtab.sh_size - sym.st_name));
        break;
      }
    }
  }
  ::munmap(map, size);
  return found;
}

}  // namespace

void append_backtrace(std::string& out, int skip) {
  void* frames[128];
  const int n = ::backtrace(frames, 128);
  out += "stack backtrace:\n";
  const int first = 1 + skip;  // this function's own frame, and the caller's
  for (int i = first; i < n; ++i) {
    out += "  ";
    out += std::to_string(i - first);
    out += ": ";
    // A return address points after the call; look up the call itself.
    const auto address = reinterpret_cast<std::uintptr_t>(frames[i]) - 1;
    Dl_info info{};
    std::string name;
    if (::dladdr(reinterpret_cast<void*>(address), &info) != 0) {
      if (info.dli_sname != nullptr) {
        name = info.dli_sname;
      } else if (info.dli_fname != nullptr) {
        const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        name = symtab_lookup(info.dli_fname, base, address);
        if (name.empty()) name = symtab_lookup("/proc/self/exe", base, address);
      }
    }
    if (!name.empty()) {
      out += demangle(name.c_str());
    } else {
      out += info.dli_fname != nullptr && *info.dli_fname != '\0' ? info.dli_fname : "<unknown>";
      out += "+0x";
      char hex[17];
      const std::uintptr_t offset = address + 1 - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
      const int len = std::snprintf(hex, sizeof hex, "%zx", static_cast<std::size_t>(offset));
      out.append(hex, static_cast<std::size_t>(len > 0 ? len : 0));
    }
    out += '\n';
  }
}

std::string demangle(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> out(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(mangled);
}

}  // namespace vorn::rt

/*
 * Loads an atom-classes text into the class arrays of a group_restraints record.
 * read_atom_classes_ reads the whole file and hands it to a GLib scanner, whose messages
 * my_handler logs with file, line and column. A reader then takes statements off the scanner one
 * keyword at a time. Each ATMGRP opens class ncls + 1, and each ATOM appends member natmcls + 1 to
 * the newest class; capacities are grown as needed. The reader stops at its first fault, and the
 * counts stay at the last complete statement.
 */
#include "energy/read_atom_classes_module.hpp"

#include <tarvesse/file.h>
#include <tarvesse/log.h>

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace trv::read_atom_classes_module {
namespace {

// Values stored with the two keyword symbols and read back in parse_line.
enum keyword { atmgrp = 1, atom = 2 };

struct scanner_deleter {
  void operator()(GScanner* scanner) const noexcept { g_scanner_destroy(scanner); }
};
using scanner_ptr = std::unique_ptr<GScanner, scanner_deleter>;

struct text_deleter {
  void operator()(char* text) const noexcept { g_free(text); }
};

// GLib calls this for scanner messages, such as those from g_scanner_unexp_token; an error is
// logged as a failure, anything else as a warning.
void my_handler(GScanner* scanner, gchar* message, gboolean error)
{
  const char* name = scanner->input_name ? scanner->input_name : "";
  if (error)
    trv_logerror("read_atom_classes", TRV_TARVESSE_ERROR, "%s:%u:%u: %s", name, g_scanner_cur_line(scanner),
                 g_scanner_cur_position(scanner), message);
  else
    trv_logwarning("read_atom_classes", "%s:%u:%u: %s", name, g_scanner_cur_line(scanner),
                   g_scanner_cur_position(scanner), message);
}

// The capacity that holds entry `needed`: unchanged when it does, else
// max(3/2 of it, needed).
std::int32_t grown(std::int32_t capacity, std::int32_t needed)
{
  // Example: capacity 10 and entry 11 give max(15, 11) = 15. For capacity 0 or 1, 3/2 of it rounds
  // down, so the result is just the entry needed.
  return needed <= capacity ? capacity : std::max(capacity * 3 / 2, needed);
}

class reader {
public:
  reader(GScanner* scanner, group_restraints& gr, atom_classes& classes)
      : scanner_(scanner), gr_(gr), classes_(classes)
  {
  }

  bool read()
  {
    g_scanner_scope_add_symbol(scanner_, 0, "ATMGRP", GINT_TO_POINTER(atmgrp));
    g_scanner_scope_add_symbol(scanner_, 0, "ATOM", GINT_TO_POINTER(atom));
    // Counts restart at 0, so a file replaces the old classes; the capacities and arrays are left
    // as they are.
    classes_.natmcls = 0;
    classes_.ncls = 0;
    GTokenType token = g_scanner_get_next_token(scanner_);
    // An identifier, string or number where a keyword belongs is not G_TOKEN_SYMBOL, so the loop
    // ends and the check below reports it.
    while (token == G_TOKEN_SYMBOL && !failed_) {
      parse_line(GPOINTER_TO_INT(scanner_->value.v_symbol));
      if (!failed_) token = g_scanner_get_next_token(scanner_);
    }
    if (!failed_ && token != G_TOKEN_EOF) {
      g_scanner_unexp_token(scanner_, G_TOKEN_SYMBOL, nullptr, "keyword", nullptr, nullptr, TRUE);
      failed_ = true;
    }
    return !failed_;
  }

private:
  void parse_line(int symbol)
  {
    // Any symbol other than ATMGRP is ATOM, the only other one added.
    if (symbol == atmgrp) {
      read_atmgrp();
    } else if (classes_.ncls >= 1) {
      read_atom();
    } else {
      trv_logerror("parse_line", TRV_FILE_FORMAT_ERROR, "%s:%u:%u: ATOM line encountered before first ATMGRP",
                   input_name(), g_scanner_cur_line(scanner_), g_scanner_cur_position(scanner_));
      failed_ = true;
    }
  }

  // The next token as a string, or an error expecting one.
  const char* next_string()
  {
    if (g_scanner_get_next_token(scanner_) == G_TOKEN_STRING) return scanner_->value.v_string;
    g_scanner_unexp_token(scanner_, G_TOKEN_STRING, nullptr, nullptr, nullptr, nullptr, TRUE);
    failed_ = true;
    return nullptr;
  }

  void read_atmgrp()
  {
    const char* name = next_string();
    if (!name) return;
    // The class goes at ncls + 1, and iattmod records the member index its first ATOM will take.
    const std::int32_t c = classes_.ncls + 1;
    if (c > classes_.maxcls) {
      classes_.maxcls = grown(classes_.maxcls, c);
      alloc_routines::amaxgroup_restraints(gr_);
    }
    classes_.grpatm(c) = std::string_view(name);
    classes_.iattmod(c) = classes_.natmcls + 1;
    classes_.ncls = c;
  }

  void read_atom()
  {
    const char* residue = next_string();
    if (!residue) return;
    const std::int32_t m = classes_.natmcls + 1;
    if (m > classes_.maxatmcls) {
      classes_.maxatmcls = grown(classes_.maxatmcls, m);
      alloc_routines::amaxgroup_restraints(gr_);
    }
    // The residue is written before the atom name is read. If that read fails, natmcls is not
    // advanced, so the half-filled slot is not counted.
    classes_.attmod(1, m) = std::string_view(residue);
    const char* atom_name = next_string();
    if (!atom_name) return;
    // A lone "+" or "-" is accepted; only longer names that start with that character are refused.
    if (std::strlen(atom_name) >= 2 && (atom_name[0] == '+' || atom_name[0] == '-')) {
      trv_logerror("read_atom", TRV_FILE_FORMAT_ERROR, "%s:%u:%u: Do not start atom name ('%s') with + or -",
                   input_name(), g_scanner_cur_line(scanner_), g_scanner_cur_position(scanner_), atom_name);
      failed_ = true;
      return;
    }
    classes_.attmod(2, m) = std::string_view(atom_name);
    classes_.iatmgrp(m) = classes_.ncls;
    classes_.natmcls = m;
  }

  const char* input_name() const { return scanner_->input_name ? scanner_->input_name : ""; }

  GScanner* scanner_;
  group_restraints& gr_;
  atom_classes& classes_;
  bool failed_ = false;
};

}  // namespace

int read_atom_classes_(group_restraints& gr, atom_classes& classes, trv_file* fh)
{
  char* raw = nullptr;
  gsize length = 0;
  if (trv_file_read_contents(fh, &raw, &length) == 0) return 1;
  // The owners are declared text, name, scanner, so the scanner is destroyed first, while the text
  // and input name it points to still exist.
  const std::unique_ptr<char, text_deleter> text(raw);
  const std::string name(fh->display_name());

  const scanner_ptr scanner(g_scanner_new(nullptr));
  scanner->msg_handler = my_handler;
  scanner->input_name = name.c_str();
  g_scanner_input_text(scanner.get(), text.get(), static_cast<guint>(length));
  return reader(scanner.get(), gr, classes).read() ? 0 : 1;
}

}  // namespace trv::read_atom_classes_module

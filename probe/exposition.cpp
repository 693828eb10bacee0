/*
 * Builds a Prometheus exposition text in one string. Family writes the HELP and TYPE lines and
 * remembers the name; each later Sample writes one line under that name with its escaped labels
 * and its value.
 */
#include "exposition.h"

#include <charconv>
#include <cmath>

namespace probe {

namespace {

// HELP text escapes a backslash and a line feed; a label value also a double quote.
void appendEscaped(std::string& out, std::string_view text, bool quotes) {
    for (const char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '"' && quotes) {
            out += "\\\"";
        } else {
            out += c;
        }
    }
}

void appendValue(std::string& out, Exposition::Value value) {
    // to_chars would write inf and nan in lower case, but the format wants NaN, +Inf and -Inf.
    if (const double* d = std::get_if<double>(&value)) {
        if (std::isnan(*d)) {
            out += "NaN";
            return;
        }
        if (std::isinf(*d)) {
            out += *d > 0 ? "+Inf" : "-Inf";
            return;
        }
    }
    char buf[32];
    // Without a format argument, to_chars gives the shortest round-trip text for a double and
    // plain digits for a count; 32 bytes hold either.
    const auto end =
        std::visit([&](auto v) { return std::to_chars(buf, buf + sizeof buf, v).ptr; }, value);
    out.append(buf, end);
}

}  // namespace

void Exposition::Family(std::string_view name, std::string_view help, Type type) {
    // Only the view is kept, so the name's storage must outlive every Sample of this family.
    family_ = name;
    out_ += "# HELP ";
    out_ += name;
    out_ += ' ';
    appendEscaped(out_, help, false);
    out_ += "\n# TYPE ";
    out_ += name;
    out_ += type == Type::kCounter ? " counter\n" : " gauge\n";
}

void Exposition::Sample(std::initializer_list<Label> labels, Value value) {
    out_ += family_;
    char sep = '{';
    for (const auto& [name, text] : labels) {
        out_ += sep;
        out_ += name;
        out_ += "=\"";
        appendEscaped(out_, text, true);
        out_ += '"';
        sep = ',';
    }
    // Without labels no braces are written, as in name 3; with them the line reads name{group="a"}
    // 3.
    if (labels.size() > 0) out_ += '}';
    out_ += ' ';
    appendValue(out_, value);
    out_ += '\n';
}

}  // namespace probe

#include "licence_tool/ledger/recording.h"

#include <filesystem>
#include <set>

#include "licence_tool/cli/files.h"
#include "licence_tool/cli/tool.h"
#include "licence_tool/keys/keys.h"
#include "licence_tool/ledger/ledger.h"
#include "sysid/calendar.h"
#include "sysid/licence_check.h"
#include "sysid/text.h"

namespace sysid::licence_tool {

namespace {

std::string TwoDigits(std::int64_t n) {
  return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

// The ledger's record of the licence `text`, signed from `fields`.
LedgerRecord RecordOf(const std::vector<licence::Field>& fields, const std::string& text,
                      std::int64_t issuedAt, const std::string& fingerprint,
                      const std::optional<std::string>& request) {
  LedgerRecord record;
  record.issuedAt = MomentOf(issuedAt);
  record.fingerprint = fingerprint;
  record.request = request;
  record.text = text;
  for (const licence::Field& field : fields) {
    if (field.name == "Product") record.product = field.value;
    if (field.name == "Licensee") record.licensee = field.value;
    if (field.name == "Licence") record.number = field.value;
    if (field.name == "Supersedes") record.supersedes = field.value;
    if (field.name == "Not-Before") record.notBefore = field.value;
    if (field.name == "Expires") record.expires = field.value;
    if (field.name == "Updates-Until") record.updatesUntil = field.value;
    if (field.name == "Feature") record.features.push_back(field.value);
    if (field.name == "System-Id") record.ids.push_back(field.value);
  }
  return record;
}

}  // namespace

std::string MomentOf(std::int64_t time) {
  const std::int64_t second = time - calendar::DayOfSecond(time) * calendar::kSecondsPerDay;
  return licence::DayText(time) + "T" + TwoDigits(second / 3600) + ":" +
         TwoDigits(second / 60 % 60) + ":" + TwoDigits(second % 60) + "Z";
}

std::optional<LedgerChoice> LedgerChoiceOf(const Options& options, std::ostream& err) {
  LedgerChoice choice;
  if (const auto file = options.One("--ledger")) choice.file = std::string(*file);
  const auto flag = options.flags.find("--no-ledger");
  choice.none = flag != options.flags.end() && flag->second;
  if (choice.none && choice.file) {
    err << "--ledger and --no-ledger exclude each other.\n";
    return std::nullopt;
  }
  return choice;
}

namespace {

// The file of -o; none (standard output) for "-", as "-" is standard input
// for the files read.
std::optional<std::string_view> OutputFile(std::optional<std::string_view> file) {
  if (file && *file == "-") return std::nullopt;
  return file;
}

}  // namespace

Deliver DeliverOne(std::optional<std::string_view> given, std::ostream& out, std::ostream& err) {
  const std::optional<std::string_view> file = OutputFile(given);
  return [file, &out, &err](const std::vector<SignedLicence>& licences) {
    if (!file) {
      out << licences.front().text;
      out.flush();
      if (!out) {
        err << "The licence could not be written to standard output.\n";
        return static_cast<int>(kExitOutput);
      }
      return static_cast<int>(kExitOk);
    }
    return WriteLicence(licences.front().text, file, out, err);
  };
}

TakeBack TakeBackOne(std::optional<std::string_view> given) {
  const std::optional<std::string_view> file = OutputFile(given);
  // What was printed cannot be taken back.
  if (!file) return {};
  return [file](const std::vector<SignedLicence>&) {
    std::error_code ignored;
    std::filesystem::remove(PathOf(*file), ignored);
  };
}

int SignRecordAndDeliver(const std::vector<Order>& orders, std::int64_t issuedAt,
                         const signature::PrivateKey& key, const LedgerChoice& choice,
                         const Deliver& deliver, const TakeBack& takeBack, std::ostream& err) {
  std::unique_ptr<Ledger> ledger;
  std::string why;
  if (!choice.none) {
    if (!Ledger::Available(why)) {
      err << "No ledger to record the licence in: " << why
          << "; give --no-ledger to issue it unrecorded.\n";
      return kExitUnavailable;
    }
    std::optional<std::string> file = choice.file;
    if (!file) file = DefaultLedgerFile(why);
    if (!file) {
      err << "No ledger to record the licence in: " << why << ".\n";
      return kExitOutput;
    }
    if (Ledger::NotRegular(*file, why)) {
      err << why << "; nothing was written.\n";
      return kExitNoInput;
    }
    ledger = Ledger::Open(*file, Ledger::Mode::kWrite, !choice.file, why);
    if (!ledger) {
      err << why << "; nothing was written.\n";
      return kExitOutput;
    }
  }
  const std::optional<std::string> fingerprint = Fingerprint(key.PublicKeyPem());
  if (!fingerprint) {
    err << "The key's fingerprint could not be made; nothing was written.\n";
    return kExitSoftware;
  }
  const auto ledgerFailed = [&err, &why] {
    err << "The ledger could not be written: " << why << "; nothing was written.\n";
    return static_cast<int>(kExitOutput);
  };

  // The numbers: those given, each once and not yet recorded; then the
  // ledger's next ones for the others.
  std::vector<std::optional<std::string>> numbers;
  std::set<std::string> taken;
  for (const Order& order : orders) {
    numbers.push_back(order.terms.licence);
    if (!order.terms.licence) continue;
    const std::string& number = *order.terms.licence;
    if (!taken.insert(number).second) {
      err << "The licence number " << Quoted(number)
          << " is given twice; nothing was written.\n";
      return kExitRefused;
    }
    if (order.terms.supersedes == number) {
      err << "The licence number " << Quoted(number) << " is that of the licence it renews: "
          << "a licence cannot supersede itself; nothing was written.\n";
      return kExitRefused;
    }
    if (ledger) {
      const std::optional<bool> recorded = ledger->Has(number, why);
      if (!recorded) return ledgerFailed();
      if (*recorded) {
        err << "The licence number " << Quoted(number)
            << " is in the ledger already; nothing was written.\n";
        return kExitRefused;
      }
    }
  }
  // Nor does the ledger give a renewal the number it supersedes (an old
  // licence recorded in another ledger).
  for (const Order& order : orders) {
    if (order.terms.supersedes) taken.insert(*order.terms.supersedes);
  }
  if (ledger) {
    std::optional<std::int64_t> next = ledger->NextSequence(why);
    if (!next) return ledgerFailed();
    for (std::optional<std::string>& number : numbers) {
      if (number) continue;
      while (taken.contains(LedgerNumber(*next))) ++*next;
      number = LedgerNumber((*next)++);
      taken.insert(*number);
    }
  }

  std::vector<SignedLicence> licences;
  for (std::size_t i = 0; i < orders.size(); ++i) {
    Terms terms = orders[i].terms;
    terms.licence = numbers[i];
    int code = kExitOk;
    const std::optional<std::vector<licence::Field>> fields =
        FieldsOf(terms, issuedAt, err, code, orders[i].names);
    if (!fields) return code;
    const std::optional<std::string> text = SignLicence(*fields, key, err, code);
    if (!text) return code;
    if (ledger &&
        !ledger->Record(RecordOf(*fields, *text, issuedAt, *fingerprint, orders[i].request),
                        why)) {
      return ledgerFailed();
    }
    licences.push_back({numbers[i], *text});
  }
  if (!ledger) return deliver(licences);
  if (!takeBack) {
    // Printed licences cannot be taken back: committed first, so that a
    // licence is never given out unrecorded.
    if (!ledger->Commit(why)) return ledgerFailed();
    const int delivered = deliver(licences);
    if (delivered != kExitOk) {
      err << "It is recorded in the ledger all the same";
      if (licences.size() == 1 && licences.front().number) {
        err << " as " << Quoted(*licences.front().number) << " ('ledger --licence "
            << EscapedForTerminal(*licences.front().number) << " --json' gives its text)";
      }
      err << ".\n";
    }
    return delivered;
  }
  // Delivered first, then committed: a licence that could not be delivered
  // is rolled back out of the ledger (when the ledger goes).
  const int delivered = deliver(licences);
  if (delivered != kExitOk) return delivered;
  if (!ledger->Commit(why)) {
    takeBack(licences);
    err << "The ledger could not be written: " << why
        << (licences.size() == 1 ? "; the licence was not recorded, and its file was removed.\n"
                                 : "; the licences were not recorded, and their files were "
                                   "removed.\n");
    return kExitOutput;
  }
  return kExitOk;
}

}  // namespace sysid::licence_tool

#include <ostream>

#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "json/json.h"
#include "local/decryptedvaultitem.h"
#include "server/action/client.h"
#include "server/action/keysets.h"
#include "server/action/vaultitems.h"
#include "util/zstd.h"

namespace lmr::command {

namespace {

// The flags this command reads.
constexpr flag::Flag kListItemsVault{"vault", "<vault>",
                                     "list only the items of this vault, by UUID or name"};
constexpr flag::Flag kListItemsIncludeTrash{"include-trash", "", "include items in the Trash"};

// Text held until it may reach standard output, in pieces of about kPiece bytes, each full one
// kept zstd-compressed: item records repeat their keys and much of their values, so a listing
// of many thousand items holds a fraction of its text, and no piece is ever copied to grow.
class HeldText {
 public:
  static constexpr std::size_t kPiece = 32 * 1024;

  // The piece to append to; the one before is compressed once it is full.
  Result<std::string*> Piece() {
    if (open_.size() < kPiece) return &open_;
    if (!cctx_) cctx_.reset(ZSTD_createCCtx());
    std::string packed(ZSTD_compressBound(open_.size()), '\0');
    std::size_t n = cctx_ ? ZSTD_compressCCtx(cctx_.get(), packed.data(), packed.size(),
                                              open_.data(), open_.size(), 1)
                          : 0;
    if (!cctx_ || ZSTD_isError(n)) return Fail("out of memory");
    packed.resize(n);
    packed.shrink_to_fit();
    sealed_.push_back({std::move(packed), open_.size()});
    open_.clear();
    return &open_;
  }

  Status WriteTo(std::ostream& out) {
    ZstdDecompressor d(ZSTD_createDCtx());
    if (!d) return Fail("out of memory");
    // A piece is as long as the item that filled it needs, so each gets the room it had.
    std::string text;
    for (const Sealed& piece : sealed_) {
      text.resize(piece.Size);
      std::size_t n = ZSTD_decompressDCtx(d.get(), text.data(), text.size(), piece.Packed.data(),
                                          piece.Packed.size());
      if (ZSTD_isError(n)) return Fail("out of memory");
      out.write(text.data(), static_cast<std::streamsize>(n));
    }
    out << open_;
    return {};
  }

 private:
  struct Sealed {
    std::string Packed;
    std::size_t Size;  // before compression
  };
  std::vector<Sealed> sealed_;
  std::string open_;
  ZstdCompressor cctx_;
};

Status ListItems(Context& ctx) {
  action::Client& client = *ctx.Client;
  std::string vault_query = flag::GetFlag(kListItemsVault);
  action::SignedIn* signed_in = ctx.SignedIn;
  bool include_trash = flag::CheckFlag(kListItemsIncludeTrash).has_value();
  // Each item is written as soon as it is open, into text that reaches standard output only
  // when every vault has been read: the items themselves are never held all at once, and a
  // failure part way prints nothing.
  HeldText held;
  Status kept;  // whether every item found its place in `held`
  bool first = true;
  auto st = action::ForEachMatchingItemInVault(
      client, "", vault_query, signed_in->Vaults, [&](const local::DecryptedVaultItem& item) {
        if (!kept || (!include_trash && local::HiddenOutsideTrash(item))) return;
        auto piece = held.Piece();
        if (!piece) {
          kept = std::unexpected(piece.error());
          return;
        }
        **piece += first ? '[' : ',';
        first = false;
        json::MarshalTo(**piece, item);
      });
  if (!st) return Fail(st.error());
  if (!kept) return Fail(kept.error());
  if (Status written = held.WriteTo(ctx.Out); !written) return Fail(written.error());
  ctx.Out << (first ? "[" : "") << "]\n";
  return {};
}

}  // namespace

const CommandRow kListItems = {
    .Name = "list items",
    .Synopsis = "Get a list of items.",
    .Help = R"(usage: lmr list items [--vault=<vault>] [--include-trash]

Returns a list of items.

Specifiy <vault> by UUID or name. If no vault is specified, the items in all vaults are listed.

Optional Flags:

   --include-trash :   include items in the Trash)",
    .Needs = Need::kItemSearch,
    .Flags = {&kListItemsVault, &kListItemsIncludeTrash},
    .Run = ListItems,
};

}  // namespace lmr::command

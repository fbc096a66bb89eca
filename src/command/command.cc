// The command base lives here.
namespace lmr::command {}

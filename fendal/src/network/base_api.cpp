#include "network/base_api.h"

namespace fendal {

BaseApi::BaseApi(ServerConfig sc, Fendal *f, ErrorMap em) : serverConfig(std::move(sc)), errorMap(std::move(em)), fendal(f) {}
BaseApi::~BaseApi() = default;

} // namespace fendal

#pragma once

#include "config/config_types.h"

namespace fendal {

class Fendal;

// Base of every endpoint class: owns one HTTP client with the instance's interceptors.
class BaseApi {
public:
    BaseApi(ServerConfig serverConfig, Fendal *fendal, ErrorMap errorMap);
    virtual ~BaseApi();

    ServerConfig serverConfig;
    ErrorMap errorMap;
    Fendal *fendal;
};

} // namespace fendal

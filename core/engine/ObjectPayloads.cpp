#include "core/ObjectPayloads.h"

PayloadFactory& EmptyPayloadFactory() {
    static PayloadFactory factory;
    return factory;
}

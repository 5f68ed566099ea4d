/*
 * Hands out one shared do-nothing factory, constructed on the first call.
 */
#include "core/engine/ObjectPayloads.h"

PayloadFactory& EmptyPayloadFactory() {
    static PayloadFactory factory;
    return factory;
}

// Not built: the layer check must refuse this file.
#include <boost/asio.hpp>

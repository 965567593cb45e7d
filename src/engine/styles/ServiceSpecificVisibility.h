#pragma once
// ServiceSpecificVisibility: keeps an object that belongs to an outside service only where that
// service exists. Applied when it is made: objects of the backend and the room service stay
// active when their visibility flag is set; objects of the social network, which this game does
// not use, are hidden.
#include "engine/Node.h"

namespace zindle {

enum class Service { FACEBOOK = 0, BACKEND = 1, ROOMSERVICE = 2 };

class ServiceSpecificVisibility {
 public:
  ServiceSpecificVisibility(Node* target, Service service, bool isVisible = true);

  static bool StaysVisible(Service service, bool isVisible) {
    return (service == Service::BACKEND || service == Service::ROOMSERVICE) && isVisible;
  }

  Service service;
  bool isVisible;
};

}  // namespace zindle

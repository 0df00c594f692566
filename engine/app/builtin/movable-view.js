// A view dragged inside a movable area. Dragging belongs to the gesture handling; here are its
// properties and position.
Component({
  properties: {
    direction: { type: String, value: 'none' },
    inertia: { type: Boolean, value: false },
    outOfBounds: { type: Boolean, value: false },
    x: { type: Number, value: 0 },
    y: { type: Number, value: 0 },
    damping: { type: Number, value: 20 },
    friction: { type: Number, value: 2 },
    disabled: { type: Boolean, value: false },
    scale: { type: Boolean, value: false }
  },
  methods: {
    // TODO: dragging, inertia and change events come with the gesture handling.
    _onTouchStart: function () {}, _onTouchMove: function () {}, _onTouchEnd: function () {}
  }
});

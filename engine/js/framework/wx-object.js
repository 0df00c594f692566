var wx = wx || {};

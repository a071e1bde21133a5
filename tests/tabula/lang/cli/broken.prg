x = 1
IF x = 1
  ? 'never'
frobnicate

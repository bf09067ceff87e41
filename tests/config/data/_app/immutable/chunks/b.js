export const a=41;

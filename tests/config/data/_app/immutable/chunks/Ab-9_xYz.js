import{a}from"./b.js";export function start(){return a+1}

void main()
{
    gl_FragColor = reflection_colour(mapped_normal());
}
